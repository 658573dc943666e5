// The Windows operating-system services, tested on Windows (or under Wine).
#ifdef _WIN32

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"

namespace fs = std::filesystem;

namespace {

// --- The probe: this test executable, started with TB_PROBE_RECORD set, only records its arguments
// (one UTF-8 line each, read through command_line_arguments) and ends. With TB_PROBE_ECHO set as
// well, it writes each argument to standard output with write_stdout_line instead. With
// TB_PROBE_CONSOLE set, it writes them with write_stdout_line to the console it was started with,
// then records, one UTF-8 line each, what that console shows on its first rows.
//
// With TB_PROBE_SHELL_COMMAND set to a key under HKEY_CURRENT_USER\Software\Classes, such as
// Directory\shell\X\command, the probe does what File Explorer does with that command on the folder
// given as its one argument: puts the folder in place of %1 and %V in the key's command line and
// starts it as it stands, passing on its exit status.
//
// With TB_PROBE_HOLD set to a file, the probe holds that file open as a PDF viewer does (reading,
// sharing it for reading only, so that it cannot be replaced or deleted), writes "held" to
// TB_PROBE_RECORD if that is set, and ends after TB_PROBE_HOLD_SECONDS seconds (default 30); with
// TB_PROBE_HOLD_ALONE set as well it shares the file with no one. With
// TB_PROBE_LOCK set to a file, it takes platform::FileLock on it, records "taken" or "not taken"
// and waits until it is ended.
//
// With TB_PROBE_EXEC set to NAME=VALUE, or to NAME alone to remove it, the probe sets that variable
// and runs the rest of its command line as a program, passing on its exit status. The test scripts
// use it to start the tool with an environment of their choosing: Wine rebuilds the environment of
// a program started from Linux from the registry, but a program started by another keeps it.

std::wstring env_w(const wchar_t* name) {
    wchar_t buffer[4096];
    DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    if (n == 0 || n >= 4096) return {};
    return std::wstring(buffer, n);
}

[[noreturn]] void run_command_line(std::wstring line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (line.empty() || !CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process)) {
        ExitProcess(127);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    ExitProcess(code);
}

[[noreturn]] void launch_menu_command(const std::wstring& key) {
    // The command's own children (the viewer, which is this probe too) must not do it again.
    SetEnvironmentVariableW(L"TB_PROBE_SHELL_COMMAND", nullptr);
    std::vector<std::string> args = platform::command_line_arguments(0, nullptr);
    if (args.size() != 1) ExitProcess(126);
    std::wstring folder = platform::path_from_utf8(args[0]).native();
    wchar_t value[4096];
    DWORD size = sizeof(value);
    std::wstring subkey = L"Software\\Classes\\" + key;
    if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS) {
        ExitProcess(125);
    }
    // One pass over the command as stored: the folder's own name is never read for placeholders.
    std::wstring stored(value), command;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == L'%' && i + 1 < stored.size() && (stored[i + 1] == L'1' || stored[i + 1] == L'V')) {
            command += folder;
            ++i;
        } else {
            command += stored[i];
        }
    }
    run_command_line(command);
}

[[noreturn]] void run_rest_of_command_line(const std::wstring& assignment) {
    SetEnvironmentVariableW(L"TB_PROBE_EXEC", nullptr);
    std::size_t eq = assignment.find(L'=');
    if (eq == std::wstring::npos) {
        SetEnvironmentVariableW(assignment.c_str(), nullptr);
    } else {
        SetEnvironmentVariableW(assignment.substr(0, eq).c_str(), assignment.c_str() + eq + 1);
    }
    // The rest of the command line, as written, after this program's own name.
    std::wstring line = GetCommandLineW();
    std::size_t pos = 0;
    if (!line.empty() && line[0] == L'"') {
        pos = line.find(L'"', 1);
        pos = pos == std::wstring::npos ? line.size() : pos + 1;
    } else {
        pos = line.find_first_of(L" \t");
        if (pos == std::wstring::npos) pos = line.size();
    }
    pos = line.find_first_not_of(L" \t", pos);
    run_command_line(pos == std::wstring::npos ? std::wstring() : line.substr(pos));
}

[[noreturn]] void record_console_rows(const std::vector<std::string>& lines, const fs::path& record) {
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    DWORD mode = 0;
    // Exit status 4: no console to write to, so the check would prove nothing.
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) ExitProcess(4);
    SetStdHandle(STD_OUTPUT_HANDLE, screen);
    for (const auto& line : lines) platform::write_stdout_line(line);
    // The lines end on the rows above the cursor, however far the console has scrolled.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) ExitProcess(5);
    std::ofstream rec(record, std::ios::binary | std::ios::trunc);
    for (SHORT row = static_cast<SHORT>(info.dwCursorPosition.Y - lines.size());
         row < info.dwCursorPosition.Y; ++row) {
        std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        if (row >= 0) {
            ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()),
                                        COORD{0, row}, &read);
        }
        cells.resize(read);
        cells.erase(cells.find_last_not_of(L' ') + 1);
        rec << platform::utf8_from_path(fs::path(cells)) << '\n';
    }
    rec.close();
    ExitProcess(0);
}

void record_line(const std::wstring& record, const std::string& line) {
    if (record.empty()) return;
    std::ofstream out(fs::path(record), std::ios::binary | std::ios::app);
    out << line << '\n';
}

[[noreturn]] void hold_file(const std::wstring& file) {
    // TB_PROBE_HOLD_ALONE: shared with no one, as a program that locks a file while it saves it.
    const DWORD sharing = env_w(L"TB_PROBE_HOLD_ALONE").empty() ? FILE_SHARE_READ : 0;
    HANDLE held = CreateFileW(platform::system_path(fs::path(file)).c_str(), GENERIC_READ, sharing,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) ExitProcess(3);
    record_line(env_w(L"TB_PROBE_RECORD"), "held");
    std::wstring seconds = env_w(L"TB_PROBE_HOLD_SECONDS");
    Sleep(static_cast<DWORD>(seconds.empty() ? 30 : std::stoi(seconds)) * 1000);
    CloseHandle(held);
    ExitProcess(0);
}

[[noreturn]] void hold_lock(const std::wstring& file) {
    platform::FileLock lock{fs::path(file)};
    record_line(env_w(L"TB_PROBE_RECORD"), lock.taken() ? "taken" : "not taken");
    Sleep(INFINITE);
    ExitProcess(0);
}

[[maybe_unused]] const bool PROBE_MODE = [] {
    if (std::wstring key = env_w(L"TB_PROBE_SHELL_COMMAND"); !key.empty()) launch_menu_command(key);
    if (std::wstring file = env_w(L"TB_PROBE_HOLD"); !file.empty()) hold_file(file);
    if (std::wstring file = env_w(L"TB_PROBE_LOCK"); !file.empty()) hold_lock(file);
    if (std::wstring exec = env_w(L"TB_PROBE_EXEC"); !exec.empty()) run_rest_of_command_line(exec);
    std::wstring record = env_w(L"TB_PROBE_RECORD");
    if (record.empty()) return false;
    std::vector<std::string> args = platform::command_line_arguments(0, nullptr);
    if (!env_w(L"TB_PROBE_CONSOLE").empty()) record_console_rows(args, fs::path(record));
    if (!env_w(L"TB_PROBE_ECHO").empty()) {
        for (const auto& a : args) platform::write_stdout_line(a);
        std::fflush(stdout);
        ExitProcess(0);
    }
    std::ofstream out(fs::path(record), std::ios::binary | std::ios::app);
    for (const auto& a : args) out << a << '\n';
    out.close();
    ExitProcess(0);
}();

std::wstring own_executable() {
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return buffer;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Waits for a file that another process writes.
std::optional<std::string> wait_for_record(const fs::path& path) {
    for (int i = 0; i < 300; ++i) {
        std::error_code ec;
        if (fs::exists(path, ec) && fs::file_size(path, ec) > 0) {
            // Let the writer finish its last line.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return read_bytes(path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// A fresh folder under the temporary folder, removed afterwards.
class WindowsTempFolder {
public:
    WindowsTempFolder() {
        static int counter = 0;
        path_ = fs::temp_directory_path() / (L"tb-os-windows-" +
                                             std::to_wstring(GetCurrentProcessId()) + L"-" +
                                             std::to_wstring(++counter));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~WindowsTempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// --- UTF-8 and paths ------------------------------------------------------------------------------

struct NameCase {
    std::string test_name;
    std::string utf8;
};

class UnicodeFileNames : public testing::TestWithParam<NameCase> {};

const std::vector<NameCase> NAME_CASES = {
    {"Ascii", "plain name.pdf"},
    {"LatinAccents", "R\xC3\xA9sum\xC3\xA9 Z\xC3\xB6\xC3\xAB \xC3\x85ngstr\xC3\xB6m.pdf"},
    {"Greek", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.pdf"},
    {"Cyrillic", "\xD0\x94\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x80.pdf"},
    {"Cjk", "\xE5\xA5\x91\xE7\xB4\x84\xE6\x9B\xB8.pdf"},
    {"Arabic", "\xD8\xB9\xD9\x82\xD8\xAF.pdf"},
    {"Devanagari", "\xE0\xA4\x85\xE0\xA4\xA8\xE0\xA5\x81\xE0\xA4\xAC\xE0\xA4\x82\xE0\xA4\xA7.pdf"},
    {"OutsideBmp", "\xF0\x9F\x93\x84 \xF0\x9D\x90\x80.pdf"},
    {"ShellCharacters", "a & calc (1); 100%done !x^ ,=.pdf"},
};

TEST_P(UnicodeFileNames, RoundTripThroughTheFileSystem) {
    WindowsTempFolder folder;
    const std::string& name = GetParam().utf8;
    fs::path file = folder.path() / platform::path_from_utf8(name);
    EXPECT_EQ(platform::utf8_from_path(file.filename()), name);

    write_bytes(file, "%PDF-1.4\n");
    // The Win32 API sees exactly the intended UTF-16 name.
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        listed.push_back(platform::utf8_from_path(entry.path().filename()));
    }
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], name);

    // A full path round-trips too, separators and drive included.
    EXPECT_EQ(platform::path_from_utf8(platform::utf8_from_path(file)).native(), file.native());
}

INSTANTIATE_TEST_SUITE_P(Names, UnicodeFileNames, testing::ValuesIn(NAME_CASES),
                         [](const auto& info) { return info.param.test_name; });

TEST(Utf8Conversion, EmptyAndInvalidInput) {
    EXPECT_EQ(platform::utf8_from_path(fs::path()), "");
    EXPECT_TRUE(platform::path_from_utf8("").empty());
    // Invalid UTF-8 never throws; the bad byte becomes a replacement character.
    fs::path bad = platform::path_from_utf8("a\xFF" "b");
    EXPECT_EQ(bad.native(), std::wstring(L"a\xFFFD" L"b"));
}

// --- command line and standard output -------------------------------------------------------------

struct ChildResult {
    DWORD exit_code = 0;
    std::string record;
};

enum class ProbeMode { Record, Echo, Console };

// Starts this executable as the probe with the given command line tail.
ChildResult run_probe(const std::wstring& tail, ProbeMode probe_mode, bool new_console = true) {
    WindowsTempFolder folder;
    fs::path record = folder.path() / L"record.txt";
    const bool echo = probe_mode == ProbeMode::Echo;
    SetEnvironmentVariableW(L"TB_PROBE_RECORD", record.c_str());
    SetEnvironmentVariableW(L"TB_PROBE_ECHO", echo ? L"1" : nullptr);
    SetEnvironmentVariableW(L"TB_PROBE_CONSOLE",
                            probe_mode == ProbeMode::Console ? L"1" : nullptr);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = INVALID_HANDLE_VALUE;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (echo) {
        // Standard output redirected to a file: the text must arrive as UTF-8 bytes.
        out = CreateFileW(record.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        startup.hStdInput = INVALID_HANDLE_VALUE;
    }
    std::wstring exe = own_executable();
    std::wstring command = L"\"" + exe + L"\" " + tail;
    DWORD flags = 0;
    if (probe_mode == ProbeMode::Console && new_console) {
        // A console of the child's own, its window hidden.
        flags = CREATE_NEW_CONSOLE;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, echo, flags,
                                  nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"TB_PROBE_RECORD", nullptr);
    SetEnvironmentVariableW(L"TB_PROBE_ECHO", nullptr);
    SetEnvironmentVariableW(L"TB_PROBE_CONSOLE", nullptr);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    ChildResult result;
    if (!started) {
        ADD_FAILURE() << "could not start the probe: " << GetLastError();
        return result;
    }
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.record = read_bytes(record);
    return result;
}

// The walks over a document run on the main thread; its stack is set at link time (CMakeLists.txt)
// for every executable of the build, this one and the tool alike.
TEST(MainThread, HasTheStackTheLinkAsksFor) {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    EXPECT_GE(high - low, ULONG_PTR{8} << 20);
}

TEST(CommandLineArguments, UnicodeArgumentsArriveAsUtf8) {
    ChildResult child = run_probe(
        L"\"Zo\x00EB \x6F22\x5B57 \xD83D\xDCC4\" plain \"two words\" \"\" \"a & b 100%\"",
        ProbeMode::Record);
    EXPECT_EQ(child.exit_code, 0u);
    EXPECT_EQ(child.record,
              "Zo\xC3\xAB \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x93\x84\nplain\ntwo words\n\na & b 100%\n");
}

TEST(StandardOutput, RedirectedOutputIsUtf8) {
    ChildResult child = run_probe(L"\"Wrote: C:\\B\x00FCndel\\\x6F22.pdf\"", ProbeMode::Echo);
    EXPECT_EQ(child.exit_code, 0u);
    std::string text = child.record;
    // The C runtime may write the line end as CR LF.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
        text.erase(text.size() - 2, 1);
    }
    EXPECT_EQ(text, "Wrote: C:\\B\xC3\xBC" "ndel\\\xE6\xBC\xA2.pdf\n");
}

TEST(StandardOutput, ConsoleShowsTheLineAsWritten) {
    // Bytes written to a console come out in its code page: "B\xC3\x83\xC2\xBCndel" for "B\xC3\xBCndel".
    // Letters that take one cell each, so every one is one character of the row read back.
    const std::wstring tail =
        L"\"Wrote: C:\\B\x00FCndel\\Zo\x00EB \x03A9\x03BC\x03AD\x03B3\x03B1 "
        L"\x0414\x043E\x0433\x043E\x0432\x043E\x0440 & 100%.pdf\" second";
    ChildResult child = run_probe(tail, ProbeMode::Console);
    // Wine makes no new console without a display; it can share the one of a terminal.
    DWORD mode = 0;
    if (child.exit_code == 4 && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        child = run_probe(tail, ProbeMode::Console, false);
    }
    if (child.exit_code == 4) GTEST_SKIP() << "no console here (under Wine: run in a terminal)";
    ASSERT_EQ(child.exit_code, 0u);
    EXPECT_EQ(child.record,
              "Wrote: C:\\B\xC3\xBC" "ndel\\Zo\xC3\xAB \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
              "\xD0\x94\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x80 & 100%.pdf\nsecond\n");
}

// --- environment, registry and login name ---------------------------------------------------------

TEST(EnvironmentVariable, SetEmptyAndMissing) {
    std::wstring name = L"TB_OS_TEST_" + std::to_wstring(GetCurrentProcessId());
    std::string utf8_name = platform::utf8_from_path(fs::path(name));

    SetEnvironmentVariableW(name.c_str(), L"Zo\x00EB  \x674E ");
    EXPECT_EQ(platform::environment_variable(utf8_name), "Zo\xC3\xAB  \xE6\x9D\x8E ");

    std::wstring long_value(5000, L'x');
    SetEnvironmentVariableW(name.c_str(), long_value.c_str());
    EXPECT_EQ(platform::environment_variable(utf8_name), std::string(5000, 'x'));

    SetEnvironmentVariableW(name.c_str(), L"");
    std::optional<std::string> empty = platform::environment_variable(utf8_name);
    // Windows keeps an empty variable; either way it yields no text.
    EXPECT_TRUE(!empty || empty->empty());

    SetEnvironmentVariableW(name.c_str(), nullptr);
    EXPECT_EQ(platform::environment_variable(utf8_name), std::nullopt);
}

struct RegistryCase {
    std::string test_name;
    DWORD type;
    std::vector<BYTE> data;
    std::optional<std::string> expected;
};

std::vector<BYTE> wide_bytes(const std::wstring& text, bool with_null = true) {
    const BYTE* begin = reinterpret_cast<const BYTE*>(text.c_str());
    std::size_t size = (text.size() + (with_null ? 1 : 0)) * sizeof(wchar_t);
    return std::vector<BYTE>(begin, begin + size);
}

class UserEnvironmentSetting : public testing::TestWithParam<RegistryCase> {
protected:
    void SetUp() override {
        name_ = L"TB_OS_TEST_" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegDeleteValueW(key_, name_.c_str());
        RegCloseKey(key_);
    }
    std::wstring name_;
    HKEY key_ = nullptr;
};

const std::vector<RegistryCase> REGISTRY_CASES = {
    {"PlainString", REG_SZ, wide_bytes(L"Jane Doe"), "Jane Doe"},
    {"ExpandableStringStaysUnexpanded", REG_EXPAND_SZ, wide_bytes(L"%USERNAME% & Partners"),
     "%USERNAME% & Partners"},
    {"PercentReferenceInPlainString", REG_SZ, wide_bytes(L"%SystemRoot%"), "%SystemRoot%"},
    {"UnicodeLetters", REG_SZ, wide_bytes(L"Zo\x00EB \x00C5ngstr\x00F6m \x674E \xD83D\xDCC4"),
     "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m \xE6\x9D\x8E \xF0\x9F\x93\x84"},
    {"BlanksKept", REG_SZ, wide_bytes(L"  "), "  "},
    {"StoredWithoutTerminatingNull", REG_SZ, wide_bytes(L"No Null", false), "No Null"},
    {"LongerThanFirstBuffer", REG_SZ, wide_bytes(std::wstring(3000, L'n')), std::string(3000, 'n')},
    {"EmptyString", REG_SZ, wide_bytes(L""), ""},
    {"NumberIsNotText", REG_DWORD, {1, 0, 0, 0}, std::nullopt},
    {"BinaryIsNotText", REG_BINARY, {'J', 0, 'o', 0, 0, 0}, std::nullopt},
    {"MultiStringIsNotText", REG_MULTI_SZ, wide_bytes(std::wstring(L"a\0b\0", 4)), std::nullopt},
};

TEST_P(UserEnvironmentSetting, ReadsTheStoredValue) {
    const RegistryCase& c = GetParam();
    ASSERT_EQ(RegSetValueExW(key_, name_.c_str(), 0, c.type, c.data.data(),
                             static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    EXPECT_EQ(platform::user_environment_setting(platform::utf8_from_path(fs::path(name_))),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Types, UserEnvironmentSetting, testing::ValuesIn(REGISTRY_CASES),
                         [](const auto& info) { return info.param.test_name; });

TEST_F(UserEnvironmentSetting, MissingValueIsAbsent) {
    EXPECT_EQ(platform::user_environment_setting(platform::utf8_from_path(fs::path(name_))),
              std::nullopt);
}

TEST(LoginName, IsTheUserRunningTheProgram) {
    wchar_t buffer[257];
    DWORD size = 257;
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    std::optional<std::string> name = platform::login_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    EXPECT_EQ(*name, platform::utf8_from_path(fs::path(std::wstring(buffer, size - 1))));
}

// --- canonical paths ------------------------------------------------------------------------------

TEST(CanonicalPath, AbsoluteNormalisedWithoutTrailingSeparator) {
    WindowsTempFolder folder;
    fs::path sub = folder.path() / L"B\x00FCndel \x6F22";
    fs::create_directories(sub / L"inner");
    fs::path base = platform::canonical_path(folder.path());
    EXPECT_TRUE(base.is_absolute());

    EXPECT_EQ(platform::canonical_path(sub / L"inner" / L".." / L"." / L"").native(),
              (base / L"B\x00FCndel \x6F22").native());
    EXPECT_EQ(platform::canonical_path(sub / L"inner" / L"").native(),
              (base / L"B\x00FCndel \x6F22" / L"inner").native());

    // A relative path is taken against the current folder.
    fs::path previous = fs::current_path();
    fs::current_path(sub);
    EXPECT_EQ(platform::canonical_path(fs::path(L"inner")).native(),
              (base / L"B\x00FCndel \x6F22" / L"inner").native());
    EXPECT_EQ(platform::canonical_path(fs::path()).native(),
              (base / L"B\x00FCndel \x6F22").native());
    fs::current_path(previous);
}

TEST(CanonicalPath, MissingTailIsKeptAsWritten) {
    WindowsTempFolder folder;
    fs::path base = platform::canonical_path(folder.path());
    EXPECT_EQ(platform::canonical_path(folder.path() / L"no such" / L".." / L"missing" / L"x.pdf")
                  .native(),
              (base / L"missing" / L"x.pdf").native());
}

TEST(CanonicalPath, DriveRootKeepsItsSeparator) {
    std::wstring root = fs::temp_directory_path().root_path().native();
    ASSERT_FALSE(root.empty());
    std::wstring canonical = platform::canonical_path(fs::path(root)).native();
    ASSERT_GE(canonical.size(), 3u);
    EXPECT_EQ(canonical.back(), L'\\');
    EXPECT_EQ(canonical.substr(1, 2), L":\\");
}

TEST(CanonicalPath, FollowsSymbolicLinks) {
    WindowsTempFolder folder;
    fs::path target = folder.path() / L"real \x00E9";
    fs::create_directories(target);
    fs::path link = folder.path() / L"link";
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY |
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "symbolic links need a privilege here: " << GetLastError();
    }
    // Wine reports success without making the link.
    if (!fs::is_directory(link)) GTEST_SKIP() << "symbolic links are not supported here";
    EXPECT_EQ(platform::canonical_path(link).native(), platform::canonical_path(target).native());
    EXPECT_EQ(platform::canonical_path(link).filename().native(), L"real \x00E9");
}

// The layout of a mount-point reparse buffer (ntifs.h is not part of the user-mode headers).
struct MountPointReparseBuffer {
    DWORD ReparseTag;
    WORD ReparseDataLength;
    WORD Reserved;
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
    wchar_t PathBuffer[1024];
};

bool make_junction(const fs::path& junction, const fs::path& target) {
    fs::create_directory(junction);
    HANDLE dir = CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return false;
    std::wstring substitute = L"\\??\\" + target.native();
    std::wstring print = target.native();
    MountPointReparseBuffer buffer{};
    buffer.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.SubstituteNameOffset = 0;
    buffer.SubstituteNameLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    buffer.PrintNameOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    buffer.PrintNameLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::copy(substitute.begin(), substitute.end(), buffer.PathBuffer);
    std::copy(print.begin(), print.end(), buffer.PathBuffer + substitute.size() + 1);
    buffer.ReparseDataLength =
        static_cast<WORD>(4 * sizeof(WORD) + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, &buffer,
                              buffer.ReparseDataLength + 8, nullptr, 0, &returned, nullptr);
    CloseHandle(dir);
    if (!ok) fs::remove(junction);
    return ok;
}

TEST(CanonicalPath, FollowsJunctions) {
    WindowsTempFolder folder;
    fs::path target = folder.path() / L"real \x6F22";
    fs::create_directories(target);
    fs::path junction = folder.path() / L"junction";
    if (!make_junction(junction, platform::canonical_path(target))) {
        GTEST_SKIP() << "junctions are not supported here: " << GetLastError();
    }
    EXPECT_EQ(platform::canonical_path(junction).native(),
              platform::canonical_path(target).native());
    EXPECT_EQ(platform::canonical_path(junction / L"sub.pdf").native(),
              (platform::canonical_path(target) / L"sub.pdf").native());
}

// --- times ----------------------------------------------------------------------------------------

// --- network shares and extended-length paths -----------------------------------------------------

// A share path is two names longer at its root than a drive path: \\server\share is the root, not
// a folder "share" on the server. The server here does not exist, so each path is resolved as far
// as the text goes and the rest is kept as written; Windows may take a moment to find that out.
struct SharePathCase {
    const char* name;
    std::wstring written;
    std::wstring canonical;
    std::wstring last_component;
};

void PrintTo(const SharePathCase& c, std::ostream* os) { *os << c.name; }

class SharePath : public testing::TestWithParam<SharePathCase> {};

TEST_P(SharePath, KeepsTheShareRootWhole) {
    const SharePathCase& c = GetParam();
    fs::path canonical = platform::canonical_path(fs::path(c.written));
    EXPECT_EQ(canonical.native(), c.canonical);
    EXPECT_EQ(platform::last_component(canonical).native(), c.last_component);
    // The Bundle folder stays on the share.
    EXPECT_EQ((canonical / L"Bundle").native(), c.canonical + L"\\Bundle");
}

const std::wstring SHARE = L"\\\\tb-no-such-server\\Cases";

INSTANTIATE_TEST_SUITE_P(
    Forms, SharePath,
    testing::ValuesIn(std::vector<SharePathCase>{
        {"Folder", SHARE + L"\\Smith v Jones", SHARE + L"\\Smith v Jones", L"Smith v Jones"},
        {"TrailingSeparator", SHARE + L"\\Smith v Jones\\", SHARE + L"\\Smith v Jones",
         L"Smith v Jones"},
        {"ForwardSlashes", L"//tb-no-such-server/Cases/2024/Smith v Jones",
         SHARE + L"\\2024\\Smith v Jones", L"Smith v Jones"},
        {"DotSegments", SHARE + L"\\2024\\..\\2025\\.\\Z\x00F6e \x6F22", SHARE + L"\\2025\\Z\x00F6e \x6F22",
         L"Z\x00F6e \x6F22"},
        {"ShareRoot", SHARE, SHARE, L""},
        {"ShareRootWithSeparator", SHARE + L"\\", SHARE, L""},
        {"NothingAboveTheShareRoot", SHARE + L"\\..\\..", SHARE, L""},
        {"ExtendedLength", L"\\\\?\\UNC\\tb-no-such-server\\Cases\\Smith v Jones",
         SHARE + L"\\Smith v Jones", L"Smith v Jones"},
        {"ExtendedLengthLowerCase", L"\\\\?\\unc\\tb-no-such-server\\Cases\\Smith v Jones",
         SHARE + L"\\Smith v Jones", L"Smith v Jones"},
        {"ExtendedLengthShareRoot", L"\\\\?\\UNC\\tb-no-such-server\\Cases\\", SHARE, L""},
        {"DeviceNamespace", L"\\\\.\\UNC\\tb-no-such-server\\Cases\\Smith v Jones",
         SHARE + L"\\Smith v Jones", L"Smith v Jones"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The extended-length form of a drive path is the drive path, and its parts are resolved as usual.
TEST(SharePath, ExtendedDrivePathsTakeTheirOrdinaryForm) {
    WindowsTempFolder folder;
    fs::path base = platform::canonical_path(folder.path());
    fs::create_directories(base / L"Sm\x00EFth");
    EXPECT_EQ(platform::canonical_path(fs::path(L"\\\\?\\" + base.native() + L"\\Sm\x00EFth\\missing"))
                  .native(),
              base.native() + L"\\Sm\x00EFth\\missing");
    EXPECT_EQ(platform::last_component(fs::path(L"\\\\?\\C:\\")).native(), L"");
    EXPECT_EQ(platform::last_component(fs::path(L"C:\\")).native(), L"");
    EXPECT_EQ(platform::last_component(fs::path(L"C:\\Cases\\Smith\\")).native(), L"Smith");
}

// Under Wine \\server\share is the folder dosdevices/unc/server/share of the Wine prefix, so a
// share can be made there; on Windows the test needs one given in TB_TEST_SHARE.
std::optional<fs::path> test_share() {
    if (std::wstring share = env_w(L"TB_TEST_SHARE"); !share.empty()) return fs::path(share);
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    std::wstring prefix = env_w(L"WINEPREFIX");
    if (!wine || prefix.empty()) return std::nullopt;
    // Wine's Z: drive is the Unix root.
    fs::path unc = fs::path(L"Z:" + prefix) / L"dosdevices" / L"unc";
    fs::path folder = unc / L"tb-test-server" / L"cases";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::nullopt;
    return fs::path(L"\\\\tb-test-server\\cases");
}

TEST(SharePath, FilesOnAShareAreMadeListedAndReplaced) {
    std::optional<fs::path> share = test_share();
    if (!share) GTEST_SKIP() << "no share to test with (set TB_TEST_SHARE to one)";
    std::wstring name = L"tb-share-" + std::to_wstring(GetCurrentProcessId()) + L" & Zo\x00EB";
    fs::path folder = *share / name;
    ASSERT_TRUE(platform::make_folder(folder));
    fs::path canonical = platform::canonical_path(folder);
    EXPECT_EQ(canonical.native(), folder.native());
    EXPECT_EQ(platform::last_component(canonical).native(), name);
    EXPECT_TRUE(platform::is_folder(canonical));
    fs::path bundle_folder = canonical / L"Bundle";
    ASSERT_TRUE(platform::make_folder(bundle_folder));
    {
        platform::TempOutput out(bundle_folder / (name + L".pdf"));
        write_bytes(out.path(), "bundle");
        out.commit();
    }
    EXPECT_EQ(platform::regular_file_names(bundle_folder),
              std::vector<fs::path>{fs::path(name + L".pdf")});
    EXPECT_EQ(platform::file_size(bundle_folder / (name + L".pdf")), 6u);
    EXPECT_TRUE(platform::remove_file(bundle_folder / (name + L".pdf")));
    RemoveDirectoryW(bundle_folder.c_str());
    RemoveDirectoryW(folder.c_str());
}

// --- file name limit --------------------------------------------------------------------------------

struct FileNameCase {
    const char* name;
    std::wstring stem;
    std::size_t kept_units;
};

void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name; }

class FileNameLimit : public testing::TestWithParam<FileNameCase> {};

// Windows holds 255 UTF-16 units in a name: 251 for the stem beside ".pdf".
TEST_P(FileNameLimit, CutsAt255Utf16Units) {
    const FileNameCase& c = GetParam();
    std::string stem = platform::utf8_from_path(fs::path(c.stem));
    std::string fitted = platform::fit_file_name(stem, ".pdf");
    EXPECT_EQ(platform::path_from_utf8(fitted).native(), c.stem.substr(0, c.kept_units));
}

std::wstring with_pairs(std::size_t letters, int pairs) {
    std::wstring text(letters, L'a');
    for (int i = 0; i < pairs; ++i) text += L"\xD83D\xDCC4";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameLimit,
    testing::ValuesIn(std::vector<FileNameCase>{
        // 400 bytes of UTF-8, 200 units: a limit in bytes would cut it.
        {"CyrillicWithinTheLimit", std::wstring(200, L'\x0416'), 200},
        {"JapaneseWithinTheLimit", std::wstring(251, L'\x6587'), 251},
        {"JapaneseOverTheLimit", std::wstring(300, L'\x6587'), 251},
        {"AsciiOneOver", std::wstring(252, L'n'), 251},
        {"SurrogatePairNotSplit", with_pairs(250, 3), 250},
        {"SurrogatePairsThatFit", with_pairs(249, 1), 251},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalTime, AgreesWithTheCRuntime) {
    for (std::time_t t : {std::time_t(0), std::time_t(951782400), std::time_t(1700000000),
                          std::time_t(1719792000)}) {
        std::tm expected{};
        ASSERT_EQ(localtime_s(&expected, &t), 0);
        std::optional<platform::LocalTime> local = platform::local_time_from_epoch(double(t) + 0.75);
        ASSERT_TRUE(local.has_value()) << t;
        EXPECT_EQ(local->year, expected.tm_year + 1900) << t;
        EXPECT_EQ(local->month, expected.tm_mon + 1) << t;
        EXPECT_EQ(local->day, expected.tm_mday) << t;
        EXPECT_EQ(local->hour, expected.tm_hour) << t;
        EXPECT_EQ(local->minute, expected.tm_min) << t;
    }
}

TEST(LocalTime, BeforeTheEpochAndOutOfRange) {
    // 1 January 1900, noon UTC: whatever the zone, still that day or its neighbours.
    std::optional<platform::LocalTime> old = platform::local_time_from_epoch(-2208945600.0);
    ASSERT_TRUE(old.has_value());
    EXPECT_TRUE(old->year == 1900 || (old->year == 1899 && old->month == 12 && old->day == 31));
    EXPECT_EQ(platform::local_time_from_epoch(std::nan("")), std::nullopt);
    EXPECT_EQ(platform::local_time_from_epoch(1e300), std::nullopt);
    EXPECT_EQ(platform::local_time_from_epoch(-1e13), std::nullopt);
}

TEST(ModificationTime, ReadsTheLastWriteTime) {
    WindowsTempFolder folder;
    fs::path file = folder.path() / L"\x6F22.pdf";
    write_bytes(file, "x");
    HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 2021-03-04 05:06:07.5 UTC.
    ULARGE_INTEGER ticks;
    ticks.QuadPart = (1614834367ULL + 11644473600ULL) * 10000000ULL + 5000000ULL;
    FILETIME ft{ticks.LowPart, ticks.HighPart};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
    std::optional<double> seconds = platform::modification_time(file);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_DOUBLE_EQ(*seconds, 1614834367.5);
    EXPECT_EQ(platform::modification_time(folder.path() / L"missing.pdf"), std::nullopt);
}

// --- paths longer than MAX_PATH -------------------------------------------------------------------

TEST(LongPath, FilesAndFoldersPastMaxPathAreReached) {
    WindowsTempFolder folder;
    const fs::path top = platform::canonical_path(folder.path());
    EXPECT_EQ(platform::system_path(top).native(), top.native()) << "a short path stays as it is";
    // The C runtime's listing and stat stop at MAX_PATH, so the test makes and clears the tree
    // through the calls it checks.
    std::vector<fs::path> levels;
    fs::path deep = top;
    while (deep.native().size() <= 300) {
        deep /= std::wstring(L"level ") + std::to_wstring(levels.size()) + L" " +
                std::wstring(40, L'\x00E9');
        ASSERT_TRUE(platform::make_folder(deep)) << platform::utf8_from_path(deep);
        levels.push_back(deep);
    }
    EXPECT_FALSE(platform::make_folder(deep)) << "the folder is already there";
    EXPECT_TRUE(platform::is_folder(deep));
    EXPECT_TRUE(platform::entry_exists(deep));
    EXPECT_EQ(platform::system_path(deep).native(), L"\\\\?\\" + deep.native());
    // A share's path takes the UNC form of the prefix; the name is not looked up.
    const std::wstring share_path = L"\\\\server\\share" + deep.native().substr(2);
    EXPECT_EQ(platform::system_path(fs::path(share_path)).native(),
              L"\\\\?\\UNC\\server\\share" + deep.native().substr(2));
    // The canonical path is the ordinary one: it is what the user is shown.
    EXPECT_EQ(platform::canonical_path(deep / L"missing" / L"..").native(), deep.native());

    const fs::path a = deep / L"a.pdf";
    const fs::path b = deep / L"b \x6F22.pdf";
    {
        std::ofstream out(platform::system_path(a), std::ios::binary);
        out << "abc";
    }
    {
        platform::TempOutput out(b);
        std::ofstream(platform::system_path(out.path()), std::ios::binary) << "12345";
        out.commit();
    }
    ASSERT_TRUE(platform::make_folder(deep / L"sub.pdf"));
    std::vector<fs::path> names = platform::regular_file_names(deep);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{L"a.pdf", L"b \x6F22.pdf"}));
    EXPECT_EQ(platform::file_size(a), std::optional<std::uintmax_t>(3));
    EXPECT_EQ(platform::file_size(b), std::optional<std::uintmax_t>(5));
    EXPECT_TRUE(platform::modification_time(b).has_value());
    EXPECT_TRUE(platform::same_file(a, deep / L"." / L"a.pdf"));
    EXPECT_FALSE(platform::same_file(a, b));

    for (const fs::path& file : {a, b}) {
        EXPECT_TRUE(platform::remove_file(file));
        EXPECT_FALSE(platform::entry_exists(file));
        EXPECT_FALSE(platform::remove_file(file));
    }
    levels.push_back(deep / L"sub.pdf");
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        EXPECT_TRUE(RemoveDirectoryW(platform::system_path(*level).c_str()))
            << platform::utf8_from_path(*level);
    }
}

TEST(LongPath, ListingAMissingFolderThrows) {
    WindowsTempFolder folder;
    EXPECT_THROW(platform::regular_file_names(folder.path() / L"missing"), fs::filesystem_error);
    EXPECT_FALSE(platform::is_folder(folder.path() / L"missing"));
    EXPECT_FALSE(platform::file_size(folder.path()).has_value()) << "a folder has no file size";
}

// --- TempOutput -----------------------------------------------------------------------------------

TEST(TempOutput, CommitReplacesAnExistingTarget) {
    WindowsTempFolder folder;
    fs::path target = folder.path() / L"B\x00FCndel \x6F22.pdf";
    write_bytes(target, "old contents");
    {
        platform::TempOutput out(target);
        EXPECT_EQ(out.path().parent_path(), target.parent_path());
        EXPECT_NE(out.path(), target);
        write_bytes(out.path(), "new");
        out.commit();
        EXPECT_FALSE(fs::exists(out.path()));
    }
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(TempOutput, UncommittedTemporaryFileIsRemoved) {
    WindowsTempFolder folder;
    fs::path target = folder.path() / L"t.pdf";
    write_bytes(target, "kept");
    fs::path temp;
    {
        platform::TempOutput out(target);
        temp = out.path();
        write_bytes(temp, "half");
    }
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read_bytes(target), "kept");
}

TEST(TempOutput, LongNameStaysWithinTheNameLimit) {
    WindowsTempFolder folder;
    // 240 units, ending in surrogate pairs so a cut could land inside one.
    std::wstring name(230, L'a');
    for (int i = 0; i < 5; ++i) name += L"\xD83D\xDCC4";
    fs::path target = folder.path() / name;
    platform::TempOutput out(target);
    EXPECT_LE(out.path().filename().native().size(), 255u);
    write_bytes(out.path(), "x");
    EXPECT_TRUE(fs::exists(out.path()));
}

TEST(TempOutput, CommitFailureLeavesTheTargetAndThrows) {
    WindowsTempFolder folder;
    fs::path target = folder.path() / L"open.pdf";
    write_bytes(target, "in use");
    platform::TempOutput out(target);
    write_bytes(out.path(), "new");
    // A viewer holding the file open without delete sharing blocks the replacement.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    try {
        out.commit();
        ADD_FAILURE() << "replaced a file held open";
    } catch (const fs::filesystem_error& e) {
        EXPECT_GE(std::chrono::steady_clock::now() - start, platform::TempOutput::REPLACE_PATIENCE)
            << "gave up at once";
        EXPECT_EQ(platform::replace_trouble(target, e.code()), platform::FileTrouble::in_use);
    }
    CloseHandle(held);
    EXPECT_EQ(read_bytes(target), "in use");
}

// Virus scanners and indexers hold a file they have just seen for a moment.
TEST(TempOutput, CommitWaitsForAHolderThatLetsGoSoon) {
    WindowsTempFolder folder;
    fs::path target = folder.path() / L"scanned.pdf";
    write_bytes(target, "old");
    platform::TempOutput out(target);
    write_bytes(out.path(), "new");
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread scanner([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        CloseHandle(held);
    });
    EXPECT_NO_THROW(out.commit());
    scanner.join();
    EXPECT_EQ(read_bytes(target), "new");
}

// Windows denies a replacement in one word for a file that is read-only, one held open and one the
// user may not change (Wine even replaces a read-only file), so the trouble is told from the file.
TEST(ReplaceTrouble, TellsReadOnlyHeldOpenAndDeniedApart) {
    WindowsTempFolder folder;
    fs::path target = folder.path() / L"bundle.pdf";
    write_bytes(target, "kept");
    const std::error_code denied(ERROR_ACCESS_DENIED, std::system_category());
    EXPECT_EQ(platform::replace_trouble(target, denied), platform::FileTrouble::no_permission);

    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(platform::replace_trouble(target, denied), platform::FileTrouble::read_only);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);

    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::replace_trouble(target, denied), platform::FileTrouble::in_use);
    CloseHandle(held);

    const std::error_code full(ERROR_DISK_FULL, std::system_category());
    EXPECT_EQ(platform::replace_trouble(target, full), platform::FileTrouble::disk_full);
}

// --- what stands in the way of reading a file -----------------------------------------------------

TEST(ReadTrouble, InputLockedByAnotherProgram) {
    WindowsTempFolder folder;
    fs::path file = folder.path() / L"locked.pdf";
    write_bytes(file, "%PDF-1.4\n");
    EXPECT_EQ(platform::read_trouble(file), platform::FileTrouble::none);
    EXPECT_EQ(platform::read_trouble(folder.path() / L"missing.pdf"),
              platform::FileTrouble::missing);
    // A program that shares the file with no one, as some editors and scanners do while saving.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::read_trouble(file), platform::FileTrouble::in_use);
    CloseHandle(held);
}

// --- the lock of a run ----------------------------------------------------------------------------

TEST(FileLock, OneHolderAtATimeAndTheFileGoesWithIt) {
    WindowsTempFolder folder;
    fs::path lock = folder.path() / L".tender-bundle.lock";
    {
        platform::FileLock first(lock);
        ASSERT_TRUE(first.taken());
        platform::FileLock second(lock);
        EXPECT_FALSE(second.taken());
        EXPECT_TRUE(platform::entry_exists(lock));
        EXPECT_NE(GetFileAttributesW(lock.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    }
    EXPECT_FALSE(platform::entry_exists(lock));
    platform::FileLock again(lock);
    EXPECT_TRUE(again.taken());
}

TEST(FileLock, FolderThatCannotBeWrittenIsAnError) {
    WindowsTempFolder folder;
    EXPECT_THROW(platform::FileLock(folder.path() / L"missing" / L".lock"), fs::filesystem_error);
}

// A run ended from outside (the window closed, the task killed) lets go of its lock with it.
TEST(FileLock, KilledHolderLetsGo) {
    WindowsTempFolder folder;
    fs::path lock = folder.path() / L".tender-bundle.lock";
    fs::path record = folder.path() / L"record.txt";
    SetEnvironmentVariableW(L"TB_PROBE_LOCK", lock.c_str());
    SetEnvironmentVariableW(L"TB_PROBE_RECORD", record.c_str());
    std::wstring exe = own_executable();
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process);
    SetEnvironmentVariableW(L"TB_PROBE_LOCK", nullptr);
    SetEnvironmentVariableW(L"TB_PROBE_RECORD", nullptr);
    ASSERT_TRUE(started);
    std::optional<std::string> taken = wait_for_record(record);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, "taken\n");
    EXPECT_FALSE(platform::FileLock(lock).taken());

    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_FALSE(platform::entry_exists(lock)) << "the system did not remove it";
    EXPECT_TRUE(platform::FileLock(lock).taken());
}

// --- names ending in dots or spaces ---------------------------------------------------------------

// Win32 drops dots and spaces at the end of names when it makes a path full: "Case. " would be
// "Case", which is another folder, or none.
TEST(NamesAsWritten, FoldersEndingInDotsOrSpacesAreNotTheirSiblings) {
    for (const std::wstring name : {L"Case. ", L"Case.", L"Case  ", L"Case .. "}) {
        SCOPED_TRACE(platform::utf8_from_path(name));
        WindowsTempFolder root;
        const fs::path base = platform::canonical_path(root.path());
        fs::create_directories(base / L"Case");
        write_bytes(base / L"Case" / L"sibling.pdf", "x");
        const fs::path folder = base / name;
        ASSERT_TRUE(platform::make_folder(folder));
        EXPECT_EQ(platform::system_path(folder).native(), L"\\\\?\\" + folder.native());
        const fs::path mine = folder / L"mine.pdf";
        {
            std::ofstream out(platform::system_path(mine), std::ios::binary);
            out << "mine";
        }
        EXPECT_TRUE(platform::is_folder(folder));
        EXPECT_EQ(platform::regular_file_names(folder), std::vector<fs::path>{L"mine.pdf"});
        EXPECT_EQ(platform::file_size(mine), std::optional<std::uintmax_t>(4));
        EXPECT_FALSE(platform::same_file(folder, base / L"Case"));

        // As typed, relative, and in the form the folder background's menu command passes.
        EXPECT_EQ(platform::canonical_path(folder).native(), folder.native());
        EXPECT_EQ(platform::canonical_path(fs::path(folder.native() + L"\\.")).native(),
                  folder.native());
        fs::path previous = fs::current_path();
        fs::current_path(base);
        EXPECT_EQ(platform::canonical_path(fs::path(name)).native(), folder.native());
        EXPECT_EQ(platform::canonical_path(fs::path(L"Case\\..\\" + name)).native(),
                  folder.native());
        fs::current_path(previous);
        EXPECT_EQ(platform::last_component(folder).native(), name);

        EXPECT_TRUE(platform::remove_file(mine));
        EXPECT_TRUE(RemoveDirectoryW(platform::system_path(folder).c_str()));
    }
}

// --- opening the bundle ---------------------------------------------------------------------------

// Registers this executable, for the current user, as the application that opens files with a
// private extension, so a test sees exactly what the shell hands over.
class OpenFile : public testing::Test {
protected:
    void SetUp() override {
        std::wstring pid = std::to_wstring(GetCurrentProcessId());
        extension_ = L".tbprobe" + pid;
        prog_id_ = L"TenderBundle.Probe" + pid;
        std::wstring command = L"\"" + own_executable() + L"\" \"%1\"";
        ASSERT_TRUE(set_default(HKEY_CURRENT_USER, L"Software\\Classes\\" + extension_, prog_id_));
        ASSERT_TRUE(set_default(HKEY_CURRENT_USER,
                                L"Software\\Classes\\" + prog_id_ + L"\\shell\\open\\command",
                                command));
        // Windows merges the user's classes into HKEY_CLASSES_ROOT; Wine does not.
        HKEY merged = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, extension_.c_str(), 0, KEY_READ, &merged) ==
            ERROR_SUCCESS) {
            RegCloseKey(merged);
        } else {
            in_classes_root_ = true;
            ASSERT_TRUE(set_default(HKEY_CLASSES_ROOT, extension_, prog_id_));
            ASSERT_TRUE(
                set_default(HKEY_CLASSES_ROOT, prog_id_ + L"\\shell\\open\\command", command));
        }
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        record_ = folder_.path() / L"record.txt";
        SetEnvironmentVariableW(L"TB_PROBE_RECORD", record_.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"TB_PROBE_RECORD", nullptr);
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + extension_).c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + prog_id_).c_str());
        if (in_classes_root_) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, extension_.c_str());
            RegDeleteTreeW(HKEY_CLASSES_ROOT, prog_id_.c_str());
        }
    }
    static bool set_default(HKEY root, const std::wstring& subkey, const std::wstring& value) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        LSTATUS status = RegSetValueExW(key, nullptr, 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }
    // A document inside a folder of the given name.
    fs::path document_in(const std::wstring& folder_name) {
        fs::path dir = folder_.path() / folder_name;
        fs::create_directories(dir);
        fs::path file = dir / (L"bundle \x00E9" + extension_);
        write_bytes(file, "%PDF-1.4\n");
        return platform::canonical_path(file);
    }

    WindowsTempFolder folder_;
    std::wstring extension_;
    std::wstring prog_id_;
    fs::path record_;
    bool in_classes_root_ = false;
};

const std::vector<std::wstring> PASSABLE_FOLDERS = {
    L"plain",
    L"a & calc",
    L"x & mkdir tb-injected & y",
    L"(paren) ;semi, comma = eq",
    L"Zo\x00EB \x6F22\x5B57 \xD83D\xDCC4",
    L"  two  blanks",
};

TEST_F(OpenFile, DefaultApplicationGetsThePathWhole) {
    // The shell passes the path as one argument, whatever it holds; no interpreter sees it.
    for (const std::wstring& name : {std::wstring(L"100%done !x^"), std::wstring(L"a & calc")}) {
        fs::remove(record_);
        fs::path file = document_in(name);
        ASSERT_TRUE(platform::open_with_default_application(file)) << platform::utf8_from_path(file);
        std::optional<std::string> record = wait_for_record(record_);
        ASSERT_TRUE(record.has_value()) << "the application was not started";
        EXPECT_EQ(*record, platform::utf8_from_path(file) + "\n");
    }
}

TEST_F(OpenFile, DefaultApplicationFailsForAMissingFile) {
    EXPECT_FALSE(platform::open_with_default_application(folder_.path() / L"missing.pdf"));
}

TEST_F(OpenFile, CommandInterpreterPassesThePathWhole) {
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    fs::path injected = fs::path(std::wstring(system, n)) / L"tb-injected";
    std::error_code ec;
    fs::remove(injected, ec);
    for (const std::wstring& name : PASSABLE_FOLDERS) {
        fs::remove(record_);
        fs::path file = document_in(name);
        EXPECT_TRUE(platform::open_with_command_interpreter(file)) << platform::utf8_from_path(file);
        std::optional<std::string> record = wait_for_record(record_);
        ASSERT_TRUE(record.has_value()) << "not started for " << platform::utf8_from_path(file);
        EXPECT_EQ(*record, platform::utf8_from_path(file) + "\n");
    }
    // A split at "&" would have run mkdir in the interpreter's folder.
    EXPECT_FALSE(fs::exists(injected));
}

TEST_F(OpenFile, CommandInterpreterRefusesPathsItWouldChange) {
    for (const std::wstring& name : {std::wstring(L"100%done"), std::wstring(L"%PATH%"),
                                     std::wstring(L"bang!x!"), std::wstring(L"caret^x")}) {
        fs::path file = document_in(name);
        EXPECT_FALSE(platform::open_with_command_interpreter(file))
            << platform::utf8_from_path(file);
    }
    // Control characters cannot be in a Windows file name, but must not reach cmd either.
    EXPECT_FALSE(platform::open_with_command_interpreter(folder_.path() / L"a\nb.pdf"));
    EXPECT_FALSE(platform::open_with_command_interpreter(folder_.path() / L"a\"b.pdf"));
    // Nothing ran, so nothing was recorded.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(record_));
}

}  // namespace

#endif  // _WIN32
