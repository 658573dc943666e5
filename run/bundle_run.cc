#include "run/bundle_run.h"

#include <system_error>

#include "plan/inputs.h"
#include "platform/os.h"
#include "platform/text.h"
#include "run/author.h"
#include "run/errors.h"
#include "run/work_files.h"

namespace run {

namespace fs = std::filesystem;

std::vector<std::string> index_heading_lines(const std::string& author) {
    return {"INDEX TO TENDER BUNDLE", "Case Number: ", "Tendered by: " + author};
}

std::string safe_name(const std::string& folder_name) {
    static const platform::Regex unsafe(R"([<>:"/\\|?*]+)");
    return unsafe.replace_all(folder_name, "_");
}

fs::path build_bundle_for_folder(const fs::path& folder_arg) {
    const fs::path folder = platform::canonical_path(folder_arg);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        throw RunStop("Not a folder: " + platform::utf8_from_path(folder));
    }

    const fs::path bundle_dir = folder / BUNDLE_FOLDER_NAME;
    if (fs::exists(fs::symlink_status(bundle_dir, ec)) && !fs::is_directory(bundle_dir, ec)) {
        throw std::runtime_error("\"" + platform::utf8_from_path(bundle_dir) +
                                 "\" exists and is not a folder; move it away and run again");
    }
    fs::create_directory(bundle_dir);

    const plan::Plan entries = plan::build_entries_from_inputs(folder);
    (void)entries;
    throw std::runtime_error("the bundle stages are not built yet");
}

}  // namespace run
