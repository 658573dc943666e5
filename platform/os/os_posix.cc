// Operating-system services on Linux and other POSIX systems.
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <random>
#include <thread>

#include "platform/os/os.h"

extern char** environ;

namespace platform {

namespace fs = std::filesystem;

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

// POSIX systems have no per-user environment settings apart from the environment itself.
std::optional<std::string> user_environment_setting(const std::string&) { return std::nullopt; }

std::optional<std::string> login_name() {
    struct passwd pwd;
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(geteuid(), &pwd, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name) {
        return std::string(found->pw_name);
    }
    if (const char* user = std::getenv("USER"); user && *user) return std::string(user);
    if (const char* user = std::getenv("LOGNAME"); user && *user) return std::string(user);
    return std::nullopt;
}

bool open_with_default_application(const fs::path& path) {
    // xdg-open is started directly, with the path as its one argument: no shell sees the path.
    std::string program = "xdg-open";
    std::string argument = path.string();
    char* argv[] = {program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The viewer must not write into our standard output or read our input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// There is no command interpreter with a start command here.
bool open_with_command_interpreter(const fs::path&) { return false; }

fs::path canonical_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, ec);
    if (ec) absolute = path;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec) canonical = absolute.lexically_normal();
    // A trailing separator ("/x/y/") would leave the folder's own name out of the last component.
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

fs::path last_component(const fs::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text).filename();
}

std::string fit_file_name(const std::string& stem, const std::string& extension) {
    // Linux and the other POSIX file systems hold 255 bytes in a name.
    constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
    std::size_t room = MAX_FILE_NAME_BYTES - std::min(extension.size(), MAX_FILE_NAME_BYTES);
    if (stem.size() <= room) return stem;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    return stem.substr(0, cut);
}

fs::path system_path(const fs::path& path) { return path; }

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool make_folder(const fs::path& path) { return fs::create_directory(path); }

std::vector<fs::path> regular_file_names(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        // A link to a regular file counts, a broken link does not.
        if (entry.is_regular_file(ec) && !ec) names.push_back(entry.path().filename());
    }
    return names;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

bool remove_file(const fs::path& path) {
    std::error_code ec;
    return fs::remove(path, ec);
}

FileTrouble file_trouble(const std::error_code& error) {
    if (!error) return FileTrouble::none;
    if (error.category() != std::generic_category() && error.category() != std::system_category()) {
        return FileTrouble::other;
    }
    switch (error.value()) {
        case EACCES:
        case EPERM:
            return FileTrouble::no_permission;
        case EROFS:
            return FileTrouble::read_only;
        case ENOSPC:
        case EDQUOT:
            return FileTrouble::disk_full;
        case EBUSY:
        case ETXTBSY:
            return FileTrouble::in_use;
        case ENOENT:
        case ENOTDIR:
            return FileTrouble::missing;
        default:
            return FileTrouble::other;
    }
}

// Nothing holds a file against its replacement here: the failure says it all.
FileTrouble replace_trouble(const fs::path&, const std::error_code& error) {
    return file_trouble(error);
}

FileTrouble read_trouble(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file_trouble(std::error_code(errno, std::generic_category()));
    ::close(fd);
    return FileTrouble::none;
}

std::optional<std::uintmax_t> file_size(const fs::path& path) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

std::string utf8_from_path(const fs::path& path) { return path.string(); }

fs::path path_from_utf8(const std::string& text) { return fs::path(text); }

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

unsigned processor_count() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

bool write_stdout_line(const std::string& text) {
    std::cout << text << '\n' << std::flush;
    return static_cast<bool>(std::cout);
}

bool write_stderr_line(const std::string& text) {
    std::cerr << text << '\n' << std::flush;
    return static_cast<bool>(std::cerr);
}

// A terminal window belongs to the terminal, not to the program: nothing closes with it.
ConsoleUse console_use() { return ConsoleUse{}; }

char32_t wait_for_key_press(const std::string& prompt) {
    write_stderr_line(prompt);
    int c = std::getchar();
    return c == EOF ? 0 : static_cast<char32_t>(c);
}

bool stderr_is_interactive() {
    // A terminal that cannot erase a line ("dumb") would show the codes.
    const char* term = std::getenv("TERM");
    return isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' &&
           std::string(term) != "dumb";
}

namespace {

void write_stderr_text(const std::string& text) {
    std::cerr.flush();
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void show_stderr_status(const std::string& text) {
    // One column short of the width, so that the line never wraps onto a second.
    std::size_t width = 80;
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) width = size.ws_col;
    std::string line = text;
    if (line.size() > width - 1) {
        std::size_t cut = width - 1;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    // Back to the line's start, the text, and the rest of the line erased.
    write_stderr_text("\r" + line + "\x1b[K");
}

void clear_stderr_status() { write_stderr_text("\r\x1b[K"); }

std::optional<LocalTime> local_time_from_epoch(double seconds) {
    if (!std::isfinite(seconds) || seconds < -1e15 || seconds > 1e15) return std::nullopt;
    std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    struct tm tm;
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::optional<double> modification_time(const fs::path& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

TempOutput::TempOutput(fs::path target) : target_(std::move(target)) {
    std::random_device rd;
    std::string suffix = ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(rd() % 1000000);
    // A leading dot keeps the file out of the way; the name stays well inside name-length limits.
    std::string name = target_.filename().string();
    if (name.size() > 200) name = name.substr(0, 200);
    temp_ = target_.parent_path() / ("." + name + suffix);
}

TempOutput::~TempOutput() {
    if (!committed_) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

void TempOutput::commit() {
    fs::rename(temp_, target_);
    committed_ = true;
}

namespace {

// A lock of the open file description, not of the process: a second holder in the same process is
// refused as well, and closing another descriptor of the file does not let go of it.
// With shared, a read lock (a file open for reading only can take one): refused while another
// holds the lock, so it tells whether anyone does.
bool lock_whole_file(int fd, bool shared = false) {
#ifdef F_OFD_SETLK
    struct flock lock {};
    lock.l_type = shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINVAL) return false;
#endif
    return flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

bool held_elsewhere(int error) {
    return error == EAGAIN || error == EACCES || error == EWOULDBLOCK;
}

// Every user who may write the folder may lock the file: the mode is set past the umask, which
// would leave it writable by its maker alone. Only the file's owner can set it; for anyone else
// it stays as it is.
void open_to_every_user(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 0666) != 0666) {
        if (fchmod(fd, 0666) != 0) {
            // Kept as it is: the lock still works for this user.
        }
    }
}

// What to do about a lock file this user may not open for writing (another user made it with a
// narrower mode): nobody holds it, and a file of this user's takes its place, or someone does.
enum class ForeignLock { held, replaced };

ForeignLock take_over_foreign_lock_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ForeignLock::replaced;  // gone meanwhile: make it anew
        throw fs::filesystem_error("cannot open the lock file", path,
                                   std::error_code(errno, std::generic_category()));
    }
    if (!lock_whole_file(fd, true)) {
        const int error = errno;
        ::close(fd);
        if (held_elsewhere(error)) return ForeignLock::held;
        throw fs::filesystem_error("cannot lock the file", path,
                                   std::error_code(error, std::generic_category()));
    }
    // Left by a run that was killed: a file of this user's, open to all, is renamed over it while
    // the read lock keeps anyone from taking the old one.
    fs::path fresh = path;
    fresh += ".new-" + std::to_string(getpid());
    int made = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    int error = made < 0 ? errno : 0;
    if (made >= 0) {
        open_to_every_user(made);
        ::close(made);
        if (::rename(fresh.c_str(), path.c_str()) != 0) {
            error = errno;
            ::unlink(fresh.c_str());
        }
    }
    ::close(fd);
    if (error != 0) {
        throw fs::filesystem_error("cannot replace the lock file", path,
                                   std::error_code(error, std::generic_category()));
    }
    return ForeignLock::replaced;
}

}  // namespace

FileLock::FileLock(fs::path path) : path_(std::move(path)) {
    // A holder removes the file before it lets go, so a lock taken on a file that has just been
    // removed guards nothing: then the file is made and locked anew.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EACCES && ::access(path_.c_str(), F_OK) == 0) {
            if (take_over_foreign_lock_file(path_) == ForeignLock::held) return;
            continue;
        }
        if (fd < 0) {
            throw fs::filesystem_error("cannot make the lock file", path_,
                                       std::error_code(errno, std::generic_category()));
        }
        open_to_every_user(fd);
        if (!lock_whole_file(fd)) {
            const int error = errno;
            ::close(fd);
            if (held_elsewhere(error)) return;
            throw fs::filesystem_error("cannot lock the file", path_,
                                       std::error_code(error, std::generic_category()));
        }
        struct stat held {}, named {};
        if (fstat(fd, &held) == 0 && stat(path_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            handle_ = fd;
            taken_ = true;
            return;
        }
        ::close(fd);
    }
}

FileLock::~FileLock() {
    if (!taken_) return;
    // Removed while still held, so that no one takes a lock on a file about to go.
    ::unlink(path_.c_str());
    ::close(static_cast<int>(handle_));
}

}  // namespace platform
