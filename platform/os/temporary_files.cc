// Files for data too large to hold in memory, in a folder of this process's own under the system's
// temporary folder.
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/os/os.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

struct TemporaryFolder {
    std::mutex lock;
    fs::path path;  // empty until first needed
    unsigned long long next = 0;
    // Also at the end of the process, for whatever a run did not remove.
    ~TemporaryFolder() { remove(); }
    void remove() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
        path.clear();
    }
};

TemporaryFolder& temporary_folder() {
    static TemporaryFolder folder;
    return folder;
}

}  // namespace

fs::path new_temporary_file(const std::string& extension) {
    TemporaryFolder& folder = temporary_folder();
    std::lock_guard<std::mutex> hold(folder.lock);
    if (folder.path.empty()) {
        std::error_code ec;
        const fs::path system = fs::temp_directory_path(ec);
        if (ec) throw fs::filesystem_error("no folder for temporary files", ec);
        std::mt19937_64 random(std::random_device{}() ^
                               static_cast<unsigned long long>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; folder.path.empty(); ++attempt) {
            const fs::path candidate = system / ("tender-bundle-" + std::to_string(random()));
            if (fs::create_directory(candidate, ec)) {
                folder.path = candidate;
            } else if (attempt == 20) {
                throw fs::filesystem_error("cannot make a folder for temporary files", candidate,
                                           ec);
            }
        }
    }
    return folder.path / (std::to_string(++folder.next) + extension);
}

void remove_temporary_files() {
    TemporaryFolder& folder = temporary_folder();
    std::lock_guard<std::mutex> hold(folder.lock);
    folder.remove();
}

}  // namespace platform
