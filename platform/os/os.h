// Operating-system services: environment, user, paths, local time, opening files, console lines.
// One implementation per system (os_posix.cc, os_windows.cc), chosen at build time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/console.h"

namespace platform {

// A process environment variable, or nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// A value of the per-user environment settings (Windows: HKEY_CURRENT_USER\Environment), taken as
// stored and not expanded. Nothing when the system has no such settings, the value is missing or
// is not text, or the read fails.
std::optional<std::string> user_environment_setting(const std::string& name);

// The login name of the user running the program, or nothing when it cannot be determined.
std::optional<std::string> login_name();

// Asks the system to open path with the default application for its type. Returns whether the
// request was accepted. The path is passed as one argument; no shell sees it.
bool open_with_default_application(const std::filesystem::path& path);

// The second attempt: the command interpreter's start command with an empty title and path as one
// argument. Returns false, running nothing, where there is no such interpreter or the path cannot
// be passed to it unchanged.
bool open_with_command_interpreter(const std::filesystem::path& path);

// The path made absolute and canonical: links (and junctions) followed, dot segments removed.
// A path that does not exist is made absolute and normalised as far as it can be.
std::filesystem::path canonical_path(const std::filesystem::path& path);

// The last component of a path, or nothing for the root of a drive ("C:\\") or of a network share
// ("\\\\server\\share", which is a root, not a folder "share" on the server) and for "/".
std::filesystem::path last_component(const std::filesystem::path& path);

// The longest start of stem, cut where a character starts, that leaves room for extension in one
// file name: 255 UTF-16 units on Windows, 255 bytes of UTF-8 elsewhere.
std::string fit_file_name(const std::string& stem, const std::string& extension);

// The form of path to hand to the system's file calls. On Windows an absolute path too long for
// the ordinary calls (MAX_PATH) gets the extended-length prefix (\\?\, or \\?\UNC\ for a share),
// which lifts the limit; a shorter path, and every path elsewhere, is returned unchanged. Paths for
// people and other programs stay in the ordinary form.
std::filesystem::path system_path(const std::filesystem::path& path);

// File-system queries that reach long paths too (the C runtime's stat and directory listing under
// MinGW do not). None of them throws unless it says so.
bool is_folder(const std::filesystem::path& path);     // links followed
bool entry_exists(const std::filesystem::path& path);  // links not followed: a broken one exists
// Makes the folder; false when a folder is already there. Throws std::filesystem::filesystem_error.
bool make_folder(const std::filesystem::path& path);
// The names of the regular files in folder (links followed), in no particular order. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<std::filesystem::path> regular_file_names(const std::filesystem::path& folder);
// Whether both paths name the same existing file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// What stands in the way of a file operation, in the kinds a person can do something about.
enum class FileTrouble {
    none,
    in_use,         // another program holds the file open (Windows: without sharing it)
    read_only,      // the file, or the disk it is on, is read-only
    no_permission,  // the user may not change it, or (Linux) it is marked unchangeable
    disk_full,
    missing,
    other,
};
// The kind of a failure the system reported.
FileTrouble file_trouble(const std::error_code& error);
// Why target could not be replaced, after a replacement failed with error. Windows denies one
// answer for a file another program holds open and for a read-only one; this tells them apart.
FileTrouble replace_trouble(const std::filesystem::path& target, const std::error_code& error);
// What keeps the file from being opened for reading (none when it can be).
FileTrouble read_trouble(const std::filesystem::path& path);

// Removes a file; false when there was none or it could not be removed.
bool remove_file(const std::filesystem::path& path);

// A path for a new file, in a folder of this process's own under the system's temporary folder
// (made when first needed), for data too large to hold in memory. Throws
// std::filesystem::filesystem_error when no such folder can be made.
std::filesystem::path new_temporary_file(const std::string& extension);
// Removes that folder and every file in it; the next new_temporary_file makes another. Files
// still open cannot be removed on Windows. Also done when the process ends.
void remove_temporary_files();
std::optional<std::uintmax_t> file_size(const std::filesystem::path& path);

// Paths and UTF-8 text, converted at the boundary (on Windows paths are UTF-16).
std::string utf8_from_path(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(const std::string& text);

// Makes a write past the process's file-size limit fail with an error instead of ending the
// process (POSIX sends SIGXFSZ, which kills by default), so the run can report it. Call first.
void ignore_file_size_signal();

// The number of processors this process may run on (at least 1): fewer than the machine has when
// it is held to some of them (taskset, a container's CPU set).
unsigned processor_count();

// The program's arguments after its name, as UTF-8.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Writes one line to standard output or standard error, readable in the console. Returns whether
// the whole line was written (standard output may be closed, a full disk or a broken pipe).
bool write_stdout_line(const std::string& text);
bool write_stderr_line(const std::string& text);

// How this process shares its console (see window_closes_with_program). Systems other than Windows
// report no console: a terminal window does not close with the program.
ConsoleUse console_use();
// Writes prompt to the console and waits until a key is pressed there; returns the character it
// types (0 for a key that types none).
char32_t wait_for_key_press(const std::string& prompt);

// A status line on standard error, rewritten in place, for a long run. stderr_is_interactive()
// tells whether standard error is a console or terminal; only then may the other two be called.
// The text is cut to the width of the window; clearing leaves the cursor at the line's start.
bool stderr_is_interactive();
void show_stderr_status(const std::string& text);
void clear_stderr_status();

// A moment in the machine's local time.
struct LocalTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
};

// Converts seconds since the Unix epoch to local time; nothing when it cannot be converted.
std::optional<LocalTime> local_time_from_epoch(double seconds);

// A file's modification time as seconds since the Unix epoch, or nothing.
std::optional<double> modification_time(const std::filesystem::path& path);

// A temporary file beside a target, renamed over the target by commit(), so a failure never leaves
// the target half-written. The destructor removes the temporary file if it was not committed.
class TempOutput {
  public:
    explicit TempOutput(std::filesystem::path target);
    ~TempOutput();
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    const std::filesystem::path& path() const { return temp_; }
    const std::filesystem::path& target() const { return target_; }
    // Replaces the target with the temporary file. Throws std::filesystem::filesystem_error. On
    // Windows, while the target is held open or access is denied, it tries again for up to
    // REPLACE_PATIENCE: virus scanners and indexers hold a file they have just seen for a moment.
    void commit();
    static constexpr std::chrono::milliseconds REPLACE_PATIENCE{5000};

  private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    bool committed_ = false;
};

// Whether name (a file name, UTF-8) is that of a temporary file a TempOutput for a target named
// target_name makes, in any process, or of one made for that temporary file in turn.
bool is_temp_output_name(const std::string& name, const std::string& target_name);
// Removes from folder the temporary files of TempOutput objects for the targets named, which a
// process that was killed leaves behind, each up to its target's size. Call it only while no
// other process may be writing them (holding the folder's FileLock). Returns how many went; one
// that cannot be removed stays, without a report.
int remove_leftover_temp_outputs(const std::filesystem::path& folder,
                                 const std::vector<std::string>& target_names);

// A lock on a file that one process at a time can hold and that the system lets go when the
// process ends, however it ends, so that a run that was killed never blocks the next. The file is
// made if missing and removed when the holder lets go. Two holders in one process exclude each
// other too.
class FileLock {
  public:
    // Takes the lock unless another holder has it; taken() tells which. Throws
    // std::filesystem::filesystem_error when the file cannot be made or opened.
    explicit FileLock(std::filesystem::path path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool taken() const { return taken_; }

  private:
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
    bool taken_ = false;
};

}  // namespace platform
