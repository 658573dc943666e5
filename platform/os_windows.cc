// Operating-system services on Windows. Text crosses the boundary as UTF-16 and is UTF-8 inside.
#include "platform/os.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <string_view>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::wstring wide_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string utf8_from_wide(std::wstring_view wide) {
    if (wide.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

// Owns a Win32 handle for the length of a scope.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

std::wstring system_directory() {
    wchar_t buffer[MAX_PATH];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(buffer, n);
}

std::wstring full_path_name(const std::wstring& path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    while (size > 0) {
        std::wstring buffer(size, L'\0');
        DWORD n = GetFullPathNameW(path.c_str(), size, buffer.data(), nullptr);
        if (n == 0) break;
        if (n < size) {
            buffer.resize(n);
            return buffer;
        }
        size = n;
    }
    return {};
}

// From this length on a plain path may fail: CreateDirectoryW leaves room for an 8.3 name below
// MAX_PATH, and the C runtime's calls stop at MAX_PATH.
constexpr std::size_t LONG_PATH_FROM = MAX_PATH - 12;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool has_extended_prefix(const std::wstring& path) {
    return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
           (path[2] == L'?' || path[2] == L'.') && is_separator(path[3]);
}

bool starts_with_ignoring_case(const std::wstring& text, std::wstring_view start) {
    return text.size() >= start.size() &&
           CompareStringOrdinal(text.data(), static_cast<int>(start.size()), start.data(),
                                static_cast<int>(start.size()), TRUE) == CSTR_EQUAL;
}

// The end of the component that starts at from: the next separator, or the end.
std::size_t component_end(const std::wstring& path, std::size_t from) {
    while (from < path.size() && !is_separator(path[from])) ++from;
    return from;
}

bool is_drive_letter_path(const std::wstring& path) {
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// path in the form the file calls accept at any length. The system does not clean up a prefixed
// path (separators, dot segments), so the full path name is taken first.
std::wstring extended_form(const std::wstring& path) {
    if (path.empty() || has_extended_prefix(path)) return path;
    std::wstring full = full_path_name(path);
    if (full.size() < LONG_PATH_FROM) return path;
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return path;
}

// The ordinary form of an extended-length (\\?\) or device (\\.\) path where it has one:
// \\?\C:\x is C:\x, \\?\UNC\server\share\x is \\server\share\x. Others (\\?\Volume{...}\)
// stay as they are.
std::wstring ordinary_form(const std::wstring& path) {
    if (!has_extended_prefix(path)) return path;
    std::wstring rest = path.substr(4);
    if (starts_with_ignoring_case(rest, L"UNC") && rest.size() > 3 && is_separator(rest[3])) {
        return L"\\\\" + rest.substr(4);
    }
    if (is_drive_letter_path(rest) && (rest.size() == 2 || is_separator(rest[2]))) return rest;
    return path;
}

// The length of the root of a full path: "C:\" (3), "\\server\share" (the separator after the
// share name is not part of it), "\\?\Volume{...}\"; 0 when there is none. The file calls
// cannot go above it, and a share's root, unlike a drive's, is two names long: a path library
// that does not know this takes "\\server" for the root and "share" for a folder in it.
std::size_t root_length(const std::wstring& path) {
    if (is_drive_letter_path(path)) return path.size() > 2 && is_separator(path[2]) ? 3 : 2;
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return 0;
    if (has_extended_prefix(path)) {
        std::wstring rest = path.substr(4);
        if (starts_with_ignoring_case(rest, L"UNC") && rest.size() > 3 && is_separator(rest[3])) {
            std::size_t server_end = component_end(path, 8);
            return server_end < path.size() ? component_end(path, server_end + 1) : server_end;
        }
        std::size_t end = component_end(path, 4);
        return end < path.size() ? end + 1 : end;
    }
    std::size_t server_end = component_end(path, 2);
    return server_end < path.size() ? component_end(path, server_end + 1) : server_end;
}

// Whether path is base or lies inside it (letter case aside).
bool is_within(const std::wstring& path, const std::wstring& base) {
    return !base.empty() && starts_with_ignoring_case(path, base) &&
           (path.size() == base.size() || is_separator(base.back()) ||
            is_separator(path[base.size()]));
}

// path without separators at its end, but never shorter than its root ("C:\" keeps its own).
std::wstring without_trailing_separators(std::wstring path) {
    std::size_t root = root_length(path);
    while (path.size() > root && is_separator(path.back())) path.pop_back();
    return path;
}

HANDLE open_for_query(const std::wstring& path, DWORD access) {
    // Backup semantics allow folders. Opening follows links.
    return CreateFileW(extended_form(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<BY_HANDLE_FILE_INFORMATION> followed_information(const std::wstring& path) {
    HandleCloser file{open_for_query(path, FILE_READ_ATTRIBUTES)};
    if (file.handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.handle, &info)) return std::nullopt;
    return info;
}

// The final path of an existing file or folder, links and junctions followed; empty when it cannot
// be opened.
std::wstring final_path_name(const std::wstring& path) {
    // No access rights are needed to ask for the name.
    HandleCloser file{open_for_query(path, 0)};
    if (file.handle == INVALID_HANDLE_VALUE) return {};
    DWORD size = GetFinalPathNameByHandleW(file.handle, nullptr, 0, FILE_NAME_NORMALIZED);
    while (size > 0) {
        std::wstring buffer(size, L'\0');
        DWORD n = GetFinalPathNameByHandleW(file.handle, buffer.data(), size, FILE_NAME_NORMALIZED);
        if (n == 0) break;
        if (n < size) {
            buffer.resize(n);
            return ordinary_form(buffer);
        }
        size = n;
    }
    return {};
}

// The form of path to hand to another program. The shell does not take extended-length paths
// reliably, and a plain one past MAX_PATH only where long paths are enabled; the 8.3 short form of
// a long path often fits (where the volume keeps short names).
std::wstring form_for_other_programs(const std::wstring& path) {
    std::wstring plain = ordinary_form(path);
    if (plain.size() < MAX_PATH) return plain;
    std::wstring extended = extended_form(plain);
    DWORD size = GetShortPathNameW(extended.c_str(), nullptr, 0);
    if (size == 0) return plain;
    std::wstring buffer(size, L'\0');
    DWORD n = GetShortPathNameW(extended.c_str(), buffer.data(), size);
    if (n == 0 || n >= size) return plain;
    buffer.resize(n);
    std::wstring short_form = ordinary_form(buffer);
    return short_form.size() < MAX_PATH ? short_form : plain;
}

std::optional<double> seconds_from_file_time(const FILETIME& time) {
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    // FILETIME counts 100-nanosecond ticks since 1601-01-01.
    constexpr std::int64_t EPOCH_TICKS = 116444736000000000LL;
    return (static_cast<double>(static_cast<std::int64_t>(ticks.QuadPart) - EPOCH_TICKS)) / 1e7;
}

bool write_line(DWORD which, std::ostream& stream, const std::string& text) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16 whatever its code page; bytes would come out mangled.
        stream.flush();
        std::wstring wide = wide_from_utf8(text) + L"\n";
        const wchar_t* data = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            std::size_t chunk = left < 8192 ? left : 8192;
            // Never split a surrogate pair between two writes.
            if (chunk < left && data[chunk - 1] >= 0xD800 && data[chunk - 1] <= 0xDBFF) --chunk;
            DWORD written = 0;
            if (!WriteConsoleW(handle, data, static_cast<DWORD>(chunk), &written, nullptr) ||
                written == 0) {
                break;
            }
            data += written;
            left -= written;
        }
        return left == 0;
    }
    // Redirected to a file or pipe: UTF-8 bytes.
    stream << text << '\n' << std::flush;
    return static_cast<bool>(stream);
}

}  // namespace

std::optional<std::string> environment_variable(const std::string& name) {
    std::wstring wide_name = wide_from_utf8(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                          static_cast<DWORD>(value.size()));
        if (n == 0) {
            // Zero is both "not set" and "set to the empty text".
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return utf8_from_wide(value);
        }
        value.assign(n, L'\0');
    }
}

std::optional<std::string> user_environment_setting(const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring wide_name = wide_from_utf8(name);
    std::optional<std::string> result;
    std::vector<BYTE> data(512);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(data.size());
        // RegQueryValueExW returns the data as stored: REG_EXPAND_SZ stays unexpanded.
        LSTATUS status =
            RegQueryValueExW(key, wide_name.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            data.resize(size + sizeof(wchar_t));
            continue;
        }
        if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
            // The stored text may or may not end in a null; it ends at the first one.
            std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()),
                                   size / sizeof(wchar_t));
            text = text.substr(0, text.find(L'\0'));
            result = utf8_from_wide(text);
        }
        break;
    }
    RegCloseKey(key);
    return result;
}

std::optional<std::string> login_name() {
    std::wstring buffer(257, L'\0');  // UNLEN + 1
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        if (GetUserNameW(buffer.data(), &size)) {
            // size counts the terminating null.
            buffer.resize(size > 0 ? size - 1 : 0);
            if (!buffer.empty()) return utf8_from_wide(buffer);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        buffer.assign(size, L'\0');
    }
    if (auto user = environment_variable("USERNAME"); user && !user->empty()) return user;
    return std::nullopt;
}

bool open_with_default_application(const fs::path& path) {
    // The shell may hand the request to COM-based handlers, which want COM on this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC: the process may end right after this call. NO_UI: a failure leads to the second
    // attempt instead of a dialog box.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    std::wstring file = form_for_other_programs(path.native());
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    bool ok = ShellExecuteExW(&info) != FALSE;
    if (SUCCEEDED(com)) CoUninitialize();
    return ok;
}

bool open_with_command_interpreter(const fs::path& path) {
    std::wstring full = form_for_other_programs(full_path_name(path.native()));
    if (full.empty()) return false;
    // Inside double quotes cmd still expands %name% and !name!, treats ^ and " specially and
    // stops at control characters; such a path cannot be passed on unchanged.
    for (wchar_t c : full) {
        if (c < 0x20 || c == 0x7F || c == L'%' || c == L'!' || c == L'^' || c == L'"') return false;
    }
    std::wstring system = system_directory();
    if (system.empty()) return false;
    // The interpreter comes from the system folder, never from a search of the current one. /d
    // keeps AutoRun commands out; the empty title keeps start from taking the path as a title.
    std::wstring program = system + L"\\cmd.exe";
    std::wstring command = L"\"" + program + L"\" /d /c start \"\" \"" + full + L"\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, system.c_str(), &startup, &process)) {
        return false;
    }
    HandleCloser thread{process.hThread};
    HandleCloser child{process.hProcess};
    // start returns once the viewer is launched; a hung interpreter must not hold the run.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) return true;
    DWORD code = 1;
    if (!GetExitCodeProcess(process.hProcess, &code)) return false;
    return code == 0;
}

fs::path canonical_path(const fs::path& path) {
    // The system's full path name removes dot segments and doubled separators and turns "/" into
    // "\"; it leaves extended-length paths alone, so those are put in the ordinary form first.
    std::wstring full = full_path_name(ordinary_form(path.empty() ? L"." : path.native()));
    if (full.empty()) return path;

    // Resolve the longest part that exists; the rest is kept as written.
    const std::size_t root = root_length(full);
    std::wstring existing = without_trailing_separators(full);
    std::wstring rest;
    std::wstring resolved;
    for (;;) {
        resolved = final_path_name(existing);
        if (!resolved.empty() || existing.size() <= root) break;
        std::size_t cut = existing.find_last_of(L"\\/");
        if (cut == std::wstring::npos || cut < root - 1) break;
        rest = existing.substr(cut + 1) + (rest.empty() ? L"" : L"\\" + rest);
        existing.resize(cut < root ? root : cut);
    }
    std::wstring result = resolved.empty() ? existing : without_trailing_separators(resolved);
    if (!rest.empty()) {
        if (!is_separator(result.back())) result += L'\\';
        result += rest;
    }

    // The root the person named (a drive letter, a share) stays, though the system may resolve it
    // to another place: a mapped network drive to its share, a substituted drive to its folder, a
    // share to where its server keeps it. A link that leads elsewhere from there is still followed.
    std::wstring named_root = full.substr(0, root);
    if (!is_within(result, named_root)) {
        std::wstring query = named_root;
        if (!query.empty() && !is_separator(query.back())) query += L'\\';
        std::wstring stands_for = without_trailing_separators(final_path_name(query));
        if (!stands_for.empty() && is_within(result, stands_for)) {
            std::wstring tail = result.substr(stands_for.size());
            if (!tail.empty() && is_separator(tail[0])) tail.erase(0, 1);
            result = query + tail;
        }
    }
    return fs::path(without_trailing_separators(result));
}

fs::path last_component(const fs::path& path) {
    std::wstring text = without_trailing_separators(path.native());
    std::size_t root = root_length(text);
    if (text.size() <= root) return {};
    std::size_t cut = text.find_last_of(L"\\/");
    std::size_t start = cut == std::wstring::npos ? 0 : cut + 1;
    return fs::path(text.substr(start < root ? root : start));
}

std::string fit_file_name(const std::string& stem, const std::string& extension) {
    // NTFS and the other Windows file systems hold 255 UTF-16 units in a name.
    constexpr std::size_t MAX_FILE_NAME_UNITS = 255;
    std::wstring wide = wide_from_utf8(stem);
    std::size_t room =
        MAX_FILE_NAME_UNITS - std::min(wide_from_utf8(extension).size(), MAX_FILE_NAME_UNITS);
    if (wide.size() <= room) return stem;
    std::size_t cut = room;
    // Never cut a surrogate pair in half.
    if (cut > 0 && wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;
    return utf8_from_wide(std::wstring_view(wide).substr(0, cut));
}

fs::path system_path(const fs::path& path) { return fs::path(extended_form(path.native())); }

bool is_folder(const fs::path& path) {
    auto info = followed_information(path.native());
    return info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool entry_exists(const fs::path& path) {
    return GetFileAttributesW(extended_form(path.native()).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool make_folder(const fs::path& path) {
    if (CreateDirectoryW(extended_form(path.native()).c_str(), nullptr)) return true;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && is_folder(path)) return false;
    throw fs::filesystem_error("cannot create the folder", path,
                               std::error_code(static_cast<int>(error), std::system_category()));
}

std::vector<fs::path> regular_file_names(const fs::path& folder) {
    std::wstring base = extended_form(folder.native());
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    std::vector<fs::path> names;
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND && is_folder(folder)) return names;  // an empty root
        throw fs::filesystem_error(
            "cannot list the folder", folder,
            std::error_code(static_cast<int>(error), std::system_category()));
    }
    do {
        const DWORD attributes = data.dwFileAttributes;
        std::wstring name = data.cFileName;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link counts as what it leads to; a broken one is left out.
            auto target = followed_information(base + name);
            if (!target || (target->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        names.emplace_back(std::move(name));
    } while (FindNextFileW(find, &data));
    DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) {
        throw fs::filesystem_error(
            "cannot list the folder", folder,
            std::error_code(static_cast<int>(error), std::system_category()));
    }
    return names;
}

bool same_file(const fs::path& a, const fs::path& b) {
    auto first = followed_information(a.native());
    auto second = followed_information(b.native());
    return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh &&
           first->nFileIndexLow == second->nFileIndexLow;
}

bool remove_file(const fs::path& path) {
    return DeleteFileW(extended_form(path.native()).c_str()) != FALSE;
}

std::optional<std::uintmax_t> file_size(const fs::path& path) {
    auto info = followed_information(path.native());
    if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    return (static_cast<std::uintmax_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
}

std::string utf8_from_path(const fs::path& path) { return utf8_from_wide(path.native()); }

fs::path path_from_utf8(const std::string& text) { return fs::path(wide_from_utf8(text)); }

// Windows has no file-size signal: a write past a limit (or a full disk) fails with an error.
void ignore_file_size_signal() {}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    // argv is in the ANSI code page, which cannot hold every file name; the wide command line can.
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) args.push_back(utf8_from_wide(wide[i]));
        LocalFree(wide);
        return args;
    }
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

bool write_stdout_line(const std::string& text) {
    return write_line(STD_OUTPUT_HANDLE, std::cout, text);
}

bool write_stderr_line(const std::string& text) {
    return write_line(STD_ERROR_HANDLE, std::cerr, text);
}

namespace {

bool is_console(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Blanks the console row the cursor is on and puts the cursor at its start; the row's width in
// columns, or 0 when standard error is not a console.
SHORT blank_cursor_row(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) return 0;
    COORD start{0, info.dwCursorPosition.Y};
    DWORD written = 0;
    FillConsoleOutputCharacterW(screen, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
    SetConsoleCursorPosition(screen, start);
    return static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace

ConsoleUse console_use() {
    ConsoleUse use;
    // The count is returned even when the list does not fit; 0 means no console.
    DWORD ids[4];
    use.attached_processes = GetConsoleProcessList(ids, 4);
    use.input_redirected = !is_console(STD_INPUT_HANDLE);
    use.output_redirected = !is_console(STD_OUTPUT_HANDLE);
    use.error_redirected = !is_console(STD_ERROR_HANDLE);
    return use;
}

void wait_for_key_press(const std::string& prompt) {
    write_stderr_line(prompt);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Keys pressed while the run was busy must not close the window at once.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read)) {
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
}

bool stderr_is_interactive() { return is_console(STD_ERROR_HANDLE); }

void show_stderr_status(const std::string& text) {
    std::cerr.flush();
    HANDLE screen = GetStdHandle(STD_ERROR_HANDLE);
    SHORT width = blank_cursor_row(screen);
    if (width <= 1) return;
    std::wstring line = wide_from_utf8(text);
    // One column short of the width, so that the line never wraps onto a second.
    if (line.size() > static_cast<std::size_t>(width - 1)) {
        std::size_t cut = static_cast<std::size_t>(width - 1);
        if (line[cut - 1] >= 0xD800 && line[cut - 1] <= 0xDBFF) --cut;
        line.resize(cut);
    }
    DWORD written = 0;
    WriteConsoleW(screen, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void clear_stderr_status() { blank_cursor_row(GetStdHandle(STD_ERROR_HANDLE)); }

std::optional<LocalTime> local_time_from_epoch(double seconds) {
    // FILETIME covers 1601 to about 30827; SYSTEMTIME needs the tick count below 2^63.
    if (!std::isfinite(seconds) || seconds < -11644473600.0 || seconds > 900000000000.0) {
        return std::nullopt;
    }
    std::int64_t whole = static_cast<std::int64_t>(std::floor(seconds));
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<ULONGLONG>((whole + 11644473600LL) * 10000000LL);
    FILETIME file_time;
    file_time.dwLowDateTime = ticks.LowPart;
    file_time.dwHighDateTime = ticks.HighPart;
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&file_time, &utc)) return std::nullopt;
    SYSTEMTIME local;
    // The dynamic zone information applies the daylight-saving rules of the year in question. The
    // function is looked up at run time: Wine does not have it.
    using ToLocalEx =
        BOOL(WINAPI*)(const DYNAMIC_TIME_ZONE_INFORMATION*, const SYSTEMTIME*, SYSTEMTIME*);
    static const auto to_local_ex = reinterpret_cast<ToLocalEx>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SystemTimeToTzSpecificLocalTimeEx")));
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    bool converted = to_local_ex && GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
                     to_local_ex(&zone, &utc, &local);
    if (!converted && !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return std::nullopt;
    return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute};
}

std::optional<double> modification_time(const fs::path& path) {
    // Opening the file follows links, as stat() does.
    auto info = followed_information(path.native());
    if (!info) return std::nullopt;
    return seconds_from_file_time(info->ftLastWriteTime);
}

TempOutput::TempOutput(fs::path target) : target_(std::move(target)) {
    std::random_device rd;
    std::wstring suffix =
        L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(rd() % 1000000);
    // Stay well inside the 255-unit limit of a file name; never cut a surrogate pair in half.
    std::wstring name = target_.filename().native();
    if (name.size() > 200) {
        std::size_t keep = 200;
        if (name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;
        name.resize(keep);
    }
    temp_ = target_.parent_path() / (L"." + name + suffix);
}

TempOutput::~TempOutput() {
    if (!committed_) {
        remove_file(temp_);
    }
}

void TempOutput::commit() {
    // rename() on Windows refuses to replace an existing file; MoveFileExW can.
    if (!MoveFileExW(extended_form(temp_.native()).c_str(), extended_form(target_.native()).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::error_code ec(static_cast<int>(GetLastError()), std::system_category());
        throw fs::filesystem_error("cannot replace the file", temp_, target_, ec);
    }
    committed_ = true;
}

}  // namespace platform
