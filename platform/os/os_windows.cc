// Operating-system services on Windows. Text crosses the boundary as UTF-16 and is UTF-8 inside.
#include "platform/os/os.h"
#include "platform/os/windows_paths.h"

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
#include <thread>


namespace platform {

namespace fs = std::filesystem;

using namespace windows;

namespace {

std::wstring system_directory() {
    wchar_t buffer[MAX_PATH];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(buffer, n);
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

// Windows has no file-size signal: a write past a limit (or a full disk) fails with an error.
void ignore_file_size_signal() {}

unsigned processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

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

char32_t wait_for_key_press(const std::string& prompt) {
    write_stderr_line(prompt);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Keys pressed while the run was busy must not close the window at once.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read)) {
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return static_cast<char32_t>(record.Event.KeyEvent.uChar.UnicodeChar);
        }
    }
    return 0;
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

}  // namespace platform
