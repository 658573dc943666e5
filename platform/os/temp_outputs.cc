// Temporary files that runs killed before they finished left beside their targets.
#include <cctype>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The name without the ".tmp-<process>-<number>" that TempOutput adds; empty when it has none.
std::string without_temp_suffix(const std::string& name) {
    const std::size_t at = name.rfind(".tmp-");
    if (at == std::string::npos) return "";
    const std::string rest = name.substr(at + 5);
    const std::size_t dash = rest.find('-');
    auto digits = [](const std::string& s) {
        if (s.empty()) return false;
        for (char c : s) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        }
        return true;
    };
    if (dash == std::string::npos || !digits(rest.substr(0, dash)) ||
        !digits(rest.substr(dash + 1))) {
        return "";
    }
    return name.substr(0, at);
}

}  // namespace

bool is_temp_output_name(const std::string& name, const std::string& target_name) {
    // "." + the target's name (cut to 200 units when longer) + the suffix; a temporary file of a
    // temporary file has the pattern twice.
    std::string inner = name;
    for (int depth = 0; depth < 2; ++depth) {
        const std::string peeled = without_temp_suffix(inner);
        if (peeled.size() < 2 || peeled[0] != '.') return false;
        inner = peeled.substr(1);
        if (inner == target_name) return true;
        const bool cut = inner.size() >= 199 && (target_name.rfind(inner, 0) == 0 ||
                                                 ("." + target_name).rfind(inner, 0) == 0);
        if (cut) return true;
    }
    return false;
}

int remove_leftover_temp_outputs(const fs::path& folder,
                                 const std::vector<std::string>& target_names) {
    int removed = 0;
    std::vector<fs::path> names;
    try {
        names = regular_file_names(folder);
    } catch (const fs::filesystem_error&) {
        return 0;
    }
    for (const fs::path& name : names) {
        const std::string text = utf8_from_path(name);
        for (const std::string& target : target_names) {
            if (is_temp_output_name(text, target)) {
                if (remove_file(folder / name)) ++removed;
                break;
            }
        }
    }
    return removed;
}

}  // namespace platform
