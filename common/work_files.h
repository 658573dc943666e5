// Fixed names of the files one run writes into the Bundle folder, and the run's constants.
#pragma once

#include <array>
#include <string_view>

namespace common {

inline constexpr std::string_view BUNDLE_FOLDER_NAME = "Bundle";
inline constexpr std::string_view OUTPUT_NAME = "merged_output.pdf";
inline constexpr std::string_view NUMBERED_NAME = "merged_numbered.pdf";
inline constexpr std::string_view SMALL_NAME = "merged_output_small.pdf";
inline constexpr std::string_view INDEX_NAME = "INDEXY.pdf";

// The work files, in the order the clean-up deletes them.
inline constexpr std::array<std::string_view, 4> WORK_FILE_NAMES = {OUTPUT_NAME, NUMBERED_NAME,
                                                                    SMALL_NAME, INDEX_NAME};

// The lock one run holds in the Bundle folder, so that a second run on the same folder stops
// instead of overwriting the first one's work files.
inline constexpr std::string_view LOCK_NAME = ".tender-bundle.lock";

// Visible page number of bundle page 1 when no index page stands before it.
inline constexpr int PAGE_NUMBER_START = 1;

}  // namespace common
