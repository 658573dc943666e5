// What the Windows implementations of os.h share: text conversion at the Win32 boundary and the
// forms of a path for the file calls and for other programs. Included only by platform/os/*_windows.cc.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::windows {

std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view wide);

// Owns a Win32 handle for the length of a scope.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// The system's full path name of path (empty when it has none).
std::wstring full_path_name(const std::wstring& path);

// path in the form the file calls accept at any length and with every name as written (see
// paths_windows.cc).
std::wstring extended_form(const std::wstring& path);

// The file's information, links followed; nothing when it cannot be opened.
std::optional<BY_HANDLE_FILE_INFORMATION> followed_information(const std::wstring& path);

// Whether both paths open the same existing file or folder.
bool same_identity(const std::wstring& a, const std::wstring& b);

// The form of path to hand to another program.
std::wstring form_for_other_programs(const std::wstring& path);

}  // namespace platform::windows
