// Files on Windows: queries, folders, replacing a file, the run's lock, and what stands in the way.
#include "platform/os/os.h"
#include "platform/os/windows_paths.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <system_error>
#include <thread>

namespace platform {

namespace fs = std::filesystem;

using namespace windows;

namespace {

std::optional<double> seconds_from_file_time(const FILETIME& time) {
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    // FILETIME counts 100-nanosecond ticks since 1601-01-01.
    constexpr std::int64_t EPOCH_TICKS = 116444736000000000LL;
    // A signed difference lets times before 1970 come out negative. For example,
    // 116444736010000000 ticks less the epoch leaves 10000000, which is 1.0 second.
    return (static_cast<double>(static_cast<std::int64_t>(ticks.QuadPart) - EPOCH_TICKS)) / 1e7;
}

}  // namespace

bool is_folder(const fs::path& path) {
    auto info = followed_information(path.native());
    return info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool entry_exists(const fs::path& path) {
    // Reads the attributes of the entry itself, so a link counts even when its target is gone. A
    // failure of any kind reads as no entry.
    return GetFileAttributesW(extended_form(path.native()).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool make_folder(const fs::path& path) {
    if (CreateDirectoryW(extended_form(path.native()).c_str(), nullptr)) return true;
    // Read before is_folder, whose own system calls may overwrite the last error. Creating first
    // and asking afterwards leaves no gap in which another process could make the folder
    // unnoticed.
    DWORD error = GetLastError();
    // A file of the same name gives the same error code, but is no folder, so it ends in the
    // exception below.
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
        // Tested before the folder attribute, because a link to a folder carries both and must be
        // judged by its target.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link counts as what it leads to; a broken one is left out.
            auto target = followed_information(base + name);
            if (!target || (target->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // This drops the "." and ".." entries too. In a do-while loop, continue still runs the
            // condition, so the search moves on.
            continue;
        }
        names.emplace_back(std::move(name));
    } while (FindNextFileW(find, &data));
    // Taken before FindClose can change it. Any code but ERROR_NO_MORE_FILES means the listing
    // broke off early, and a partial list is not returned as if it were whole.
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
    return same_identity(a.native(), b.native());
}

bool remove_file(const fs::path& path) {
    // A read-only file is refused by the system and gives false. For a link, the link goes and its
    // target stays.
    return DeleteFileW(extended_form(path.native()).c_str()) != FALSE;
}

std::optional<std::uintmax_t> file_size(const fs::path& path) {
    auto info = followed_information(path.native());
    if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (static_cast<std::uintmax_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
}

std::optional<double> modification_time(const fs::path& path) {
    // Opening the file follows links, as stat() does.
    auto info = followed_information(path.native());
    if (!info) return std::nullopt;
    return seconds_from_file_time(info->ftLastWriteTime);
}

// Only the name is composed here; no file is made. For out\report.pdf, process 4321 and random
// number 77, it is out\.report.pdf.tmp-4321-77. Staying in the target's folder lets commit()
// rename and not copy.
TempOutput::TempOutput(fs::path target) : target_(std::move(target)) {
    std::random_device rd;
    std::wstring suffix =
        L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(rd() % 1000000);
    // Stay well inside the 255-unit limit of a file name; never cut a surrogate pair in half.
    std::wstring name = target_.filename().native();
    // With 200 units kept, the dot in front and a suffix of at most 22 units, the name reaches 223
    // at most.
    if (name.size() > 200) {
        std::size_t keep = 200;
        // A high surrogate as the last unit kept would lose its partner, so 199 units are kept
        // instead.
        if (name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;
        name.resize(keep);
    }
    temp_ = target_.parent_path() / (L"." + name + suffix);
}

TempOutput::~TempOutput() {
    // After a commit the temporary name is gone, so there is nothing to remove. Otherwise removal
    // is attempted and its result ignored, as when no file was ever written.
    if (!committed_) {
        remove_file(temp_);
    }
}

void TempOutput::commit() {
    // rename() on Windows refuses to replace an existing file; MoveFileExW can.
    const auto give_up = std::chrono::steady_clock::now() + REPLACE_PATIENCE;
    for (;;) {
        // The writer must have closed the temporary file by now, or its own handle can block the
        // move. MOVEFILE_WRITE_THROUGH holds the return until the move has reached the disk.
        if (MoveFileExW(extended_form(temp_.native()).c_str(),
                        extended_form(target_.native()).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            break;
        }
        const DWORD error = GetLastError();
        // Access denied can be lasting as well as passing, so a real lack of permission is
        // reported only after the full wait.
        const bool may_pass = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                              error == ERROR_LOCK_VIOLATION;
        // The clock is checked after a failed attempt, so at least one is made. With 100 ms
        // between them, 5 seconds allow about 50.
        if (!may_pass || std::chrono::steady_clock::now() >= give_up) {
            std::error_code ec(static_cast<int>(error), std::system_category());
            throw fs::filesystem_error("cannot replace the file", temp_, target_, ec);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Reached only after a successful move; when commit() throws, the destructor still clears the
    // temporary file away.
    committed_ = true;
}

FileTrouble file_trouble(const std::error_code& error) {
    // The category must be settled before the number is read, as the two sets overlap: 5 is EIO
    // among errno values but ERROR_ACCESS_DENIED among the system's.
    if (!error) return FileTrouble::none;
    // The C runtime reports errno values.
    if (error.category() == std::generic_category()) {
        switch (error.value()) {
            case EACCES:
            case EPERM:
                return FileTrouble::no_permission;
            case EROFS:
                return FileTrouble::read_only;
            case ENOSPC:
                return FileTrouble::disk_full;
            case EBUSY:
                return FileTrouble::in_use;
            case ENOENT:
            case ENOTDIR:
                return FileTrouble::missing;
            default:
                return FileTrouble::other;
        }
    }
    if (error.category() != std::system_category()) return FileTrouble::other;
    switch (static_cast<DWORD>(error.value())) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return FileTrouble::in_use;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return FileTrouble::no_permission;
        case ERROR_WRITE_PROTECT:
            return FileTrouble::read_only;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileTrouble::disk_full;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return FileTrouble::missing;
        default:
            return FileTrouble::other;
    }
}

FileTrouble replace_trouble(const fs::path& target, const std::error_code& error) {
    const FileTrouble kind = file_trouble(error);
    // Only these two answers are ambiguous; a full disk or a missing path is returned as it is.
    if (kind != FileTrouble::no_permission && kind != FileTrouble::in_use) return kind;
    const std::wstring path = extended_form(target.native());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The first test matters: INVALID_FILE_ATTRIBUTES has every bit set, so a target that is
    // missing would otherwise pass for read-only.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return FileTrouble::read_only;
    }
    // A program that holds the file open without letting others delete it (as viewers do) stands
    // in the way of its replacement; asking for delete access shows it.
    HandleCloser probe{CreateFileW(path.c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    // The probe shares everything itself, so a sharing violation comes from another handle that
    // does not allow deletion. Any other outcome proves nothing, and the first answer stands.
    if (probe.handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
        return FileTrouble::in_use;
    }
    return kind;
}

FileTrouble read_trouble(const fs::path& path) {
    HandleCloser file{CreateFileW(extended_form(path.native()).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
    // The file was opened only to learn the answer and closes on return, so the answer holds for
    // that moment alone.
    if (file.handle != INVALID_HANDLE_VALUE) return FileTrouble::none;
    return file_trouble(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

FileLock::FileLock(fs::path path) : path_(std::move(path)) {
    // Opened without sharing, so that no one else can open it while it is held, and deleted by the
    // system when the handle closes, which it does when the process ends however it ends.
    const std::wstring name = extended_form(path_.native());
    for (int attempt = 0;; ++attempt) {
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // Kept as an integer so that os.h can declare the member without the Windows headers.
            handle_ = reinterpret_cast<std::intptr_t>(file);
            taken_ = true;
            return;
        }
        const DWORD error = GetLastError();
        // Another holder has the lock: this is an ordinary outcome, not an error, and taken_ stays
        // false.
        if (error == ERROR_SHARING_VIOLATION) return;
        // The last holder's file may be on its way out for a moment (delete pending).
        if (error == ERROR_ACCESS_DENIED && attempt < 20 &&
            GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
            // Attempts 0 to 19 wait, about one second in all; after that the denial is thrown like
            // any other error.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        throw fs::filesystem_error(
            "cannot make the lock file", path_,
            std::error_code(static_cast<int>(error), std::system_category()));
    }
}

FileLock::~FileLock() {
    // Closing the handle also deletes the file, because it was opened with
    // FILE_FLAG_DELETE_ON_CLOSE. Without the lock, handle_ is still -1 and must not be closed.
    if (taken_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace platform
