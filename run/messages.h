// The texts of the reports that end a run when the folder, the Bundle folder or the bundle file is
// in the way: each names the file or folder, says what happened in everyday words and what to do.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/os.h"

namespace run {

// A second run on a folder whose bundle is being made.
std::string another_run_message(const std::filesystem::path& folder);

// A run on the folder the tool saves the bundle of parent in.
std::string own_bundle_folder_message(const std::filesystem::path& folder,
                                      const std::filesystem::path& parent);

// The Bundle folder could not be made inside folder.
std::string cannot_make_folder_message(const std::filesystem::path& bundle_folder,
                                       const std::filesystem::path& folder,
                                       const std::error_code& error);

// A file could not be saved in the Bundle folder (no permission, a full disk).
std::string cannot_save_message(const std::filesystem::path& bundle_folder,
                                const std::error_code& error);

// The finished bundle could not take the place of the bundle file.
std::string cannot_replace_message(const std::filesystem::path& bundle,
                                   platform::FileTrouble trouble, const std::error_code& error);

// An input whose bytes are no longer those the plan took its digest of.
std::string input_changed_message(const std::filesystem::path& input);

}  // namespace run
