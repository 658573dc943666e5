// One run: from a folder of PDFs to the bundle file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plan/entry.h"

namespace run {

// The three index heading lines for an author.
std::vector<std::string> index_heading_lines(const std::string& author);

// The folder's last component with every run of < > : " / \ | ? * made one "_".
std::string safe_name(const std::string& folder_name);

// Builds the bundle for folder (relative or absolute) and returns the bundle file's absolute path.
// Throws common::RunStop for a path that is not a folder, the tool's own Bundle folder, a folder
// whose bundle another run is making, a folder without PDFs or an unreadable PDF, and other
// exceptions when a stage fails.
std::filesystem::path build_bundle_for_folder(const std::filesystem::path& folder);

// What a caller may change about a run: the index page estimate (tests make it wrong on purpose),
// and callbacks told as each stage starts (the progress line) and ends (the benchmark times them).
struct RunOptions {
    std::function<int(const plan::Plan& entries, const std::vector<std::string>& heading_lines)>
        estimate_index_pages;
    // Called with "plan", "merge", "stamp", "index", "assemble", "A4", "compact" and "clean-up",
    // and the number of bundle pages the stage works through (0 for "plan": not known yet). The
    // compact document is made on a thread of its own from the end of "index" on: "compact" is
    // the wait for it to be finished.
    std::function<void(const std::string& stage, int pages)> stage_started;
    // Called during "merge" and "stamp" with the number of bundle pages they have done so far.
    std::function<void(const std::string& stage, int pages_done)> stage_progress;
    std::function<void(const std::string& stage)> stage_finished;
    // Asked, with the report, when the finished bundle cannot take the place of the bundle file
    // (another program holds it open, say): true to try again, once the person has closed that
    // program. The finished bundle is kept until then. Without it the run fails with that report.
    std::function<bool(const std::string& report)> try_again;
    // Worker threads for the work that splits: opening and checking the inputs, drawing the cover
    // sheets and the page numbers (0: one per processor the run may use). The bundle is the same
    // whatever their number.
    unsigned threads = 0;
    // The run is the last work of the process: the bundle's document is kept, not freed, to the
    // end (see platform::keep_until_exit).
    bool last_in_process = false;
};
std::filesystem::path build_bundle_for_folder(const std::filesystem::path& folder,
                                              const RunOptions& options);

}  // namespace run
