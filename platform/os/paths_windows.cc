// Paths on Windows: their forms for the file calls, for people and for other programs, and the
// canonical path of a folder.
#include "platform/os/os.h"
#include "platform/os/windows_paths.h"

#include <algorithm>
#include <string_view>

namespace platform {

namespace fs = std::filesystem;

namespace windows {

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

namespace {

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

}  // namespace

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

namespace {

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

// Whether a name in path ends in a dot or a space. Win32 drops those when it makes a path full
// ("Case. " becomes "Case"), which leads to another folder, or to none.
bool has_name_the_system_would_trim(const std::wstring& path) {
    for (std::size_t from = 0; from < path.size();) {
        std::size_t end = component_end(path, from);
        std::wstring_view name(path.data() + from, end - from);
        if (!name.empty() && name != L"." && name != L".." &&
            (name.back() == L'.' || name.back() == L' ')) {
            return true;
        }
        from = end + 1;
    }
    return false;
}

// The full path of path with every name as written: dot segments and doubled separators go, as
// they do in the system's full path name, but no name loses its dots or spaces at the end.
std::wstring full_path_as_written(const std::wstring& path) {
    if (path.empty() || has_extended_prefix(path)) return path;
    if (!has_name_the_system_would_trim(path)) return full_path_name(path);
    // Where the names start from: the share or the drive's root the path names, or the folder
    // that the system takes a relative path from.
    std::wstring base;
    std::size_t names_from = 0;
    if (path.size() > 1 && is_separator(path[0]) && is_separator(path[1])) {
        names_from = root_length(path);
        base = path.substr(0, names_from);
    } else if (is_drive_letter_path(path) && path.size() > 2 && is_separator(path[2])) {
        names_from = 3;
        base = path.substr(0, 3);
    } else if (is_drive_letter_path(path)) {
        names_from = 2;
        base = full_path_name(path.substr(0, 2));
    } else if (is_separator(path[0])) {
        names_from = 1;
        base = full_path_name(L"\\");
    } else {
        base = full_path_name(L".");
    }
    if (base.empty()) return full_path_name(path);
    std::replace(base.begin(), base.end(), L'/', L'\\');
    const std::size_t root = root_length(base);
    std::wstring full = without_trailing_separators(base);
    for (std::size_t from = names_from; from < path.size();) {
        std::size_t end = component_end(path, from);
        std::wstring name = path.substr(from, end - from);
        from = end + 1;
        if (name.empty() || name == L".") continue;
        if (name == L"..") {
            // Never above the root: "C:\.." is "C:\".
            if (full.size() > root) {
                std::size_t cut = full.find_last_of(L'\\');
                full.resize(cut != std::wstring::npos && cut >= root ? cut : root);
            }
            continue;
        }
        if (!is_separator(full.back())) full += L'\\';
        full += name;
    }
    return full;
}

}  // namespace

// path in the form the file calls accept at any length and with its names as written. The system
// does not clean up a prefixed path (separators, dot segments), so the full path is taken first.
std::wstring extended_form(const std::wstring& path) {
    if (path.empty() || has_extended_prefix(path)) return path;
    const bool as_written = has_name_the_system_would_trim(path);
    std::wstring full = full_path_as_written(path);
    if (full.size() < LONG_PATH_FROM && !as_written) return path;
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return path;
}

std::optional<BY_HANDLE_FILE_INFORMATION> followed_information(const std::wstring& path) {
    HandleCloser file{open_for_query(path, FILE_READ_ATTRIBUTES)};
    if (file.handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.handle, &info)) return std::nullopt;
    return info;
}

bool same_identity(const std::wstring& a, const std::wstring& b) {
    auto first = followed_information(a);
    auto second = followed_information(b);
    return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh &&
           first->nFileIndexLow == second->nFileIndexLow;
}

// The form of path to hand to another program. The shell does not take extended-length paths
// reliably, and a plain one past MAX_PATH only where long paths are enabled; the 8.3 short form of
// a long path often fits (where the volume keeps short names).
std::wstring form_for_other_programs(const std::wstring& path) {
    std::wstring plain = ordinary_form(path);
    // A name ending in a dot or a space would be trimmed by the program: its short form is not.
    const bool as_written = has_name_the_system_would_trim(plain);
    if (plain.size() < MAX_PATH && !as_written) return plain;
    std::wstring extended = extended_form(plain);
    DWORD size = GetShortPathNameW(extended.c_str(), nullptr, 0);
    if (size == 0) return plain;
    std::wstring buffer(size, L'\0');
    DWORD n = GetShortPathNameW(extended.c_str(), buffer.data(), size);
    if (n == 0 || n >= size) return plain;
    buffer.resize(n);
    std::wstring short_form = ordinary_form(buffer);
    return short_form.size() < MAX_PATH && !has_name_the_system_would_trim(short_form) ? short_form
                                                                                        : plain;
}

}  // namespace windows

using namespace windows;

namespace {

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

}  // namespace

fs::path canonical_path(const fs::path& path) {
    // The full path has no dot segments or doubled separators and only "\" between names; a
    // prefixed path is not cleaned up by the system, so it is put in the ordinary form first.
    std::wstring full = full_path_as_written(ordinary_form(path.empty() ? L"." : path.native()));
    if (full.empty()) return path;

    // Resolve the longest part that exists; the rest is kept as written.
    const std::size_t root = root_length(full);
    std::wstring existing = without_trailing_separators(full);
    std::wstring rest;
    std::wstring resolved;
    for (;;) {
        resolved = final_path_name(existing);
        // Wine gives the final path of a name ending in dots or spaces without them, which is
        // another file's name: then the path stays as written.
        if (!resolved.empty() && has_name_the_system_would_trim(existing) &&
            !same_identity(resolved, existing)) {
            resolved = existing;
        }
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

std::string utf8_from_path(const fs::path& path) { return utf8_from_wide(path.native()); }

fs::path path_from_utf8(const std::string& text) { return fs::path(wide_from_utf8(text)); }

}  // namespace platform
