#include "run/bundle_run.h"

#include "assemble/a4.h"
#include "assemble/compact.h"
#include "assemble/link_index.h"
#include "assemble/merge.h"
#include "assemble/stamp.h"
#include "common/author.h"
#include "common/errors.h"
#include "common/work_files.h"
#include "compose/index_pages.h"
#include "plan/inputs.h"
#include "platform/os.h"
#include "platform/pdf.h"
#include "platform/text.h"

namespace run {

namespace fs = std::filesystem;

std::vector<std::string> index_heading_lines(const std::string& author) {
    return {"INDEX TO TENDER BUNDLE", "Case Number: ", "Tendered by: " + author};
}

std::string safe_name(const std::string& folder_name) {
    static const platform::Regex unsafe(R"([<>:"/\\|?*]+)");
    return unsafe.replace_all(folder_name, "_");
}

namespace {

// A longer folder name is cut, at a character's start, so that its bundle can exist.
std::string bundle_file_name(const std::string& folder_name) {
    const std::string extension = ".pdf";
    return platform::fit_file_name(safe_name(folder_name), extension) + extension;
}

}  // namespace

fs::path build_bundle_for_folder(const fs::path& folder) {
    return build_bundle_for_folder(folder, RunOptions{});
}

fs::path build_bundle_for_folder(const fs::path& folder_arg, const RunOptions& options) {
    int pages = 0;
    auto started = [&](const char* stage) {
        if (options.stage_started) options.stage_started(stage, pages);
    };
    auto progress = [&options](const char* stage) {
        return [&options, stage](int pages_done) {
            if (options.stage_progress) options.stage_progress(stage, pages_done);
        };
    };
    auto finished = [&](const char* stage) {
        if (options.stage_finished) options.stage_finished(stage);
    };
    const fs::path folder = platform::canonical_path(folder_arg);
    if (!platform::is_folder(folder)) {
        throw common::RunStop("Not a folder: " + platform::utf8_from_path(folder));
    }

    const fs::path bundle_dir = folder / common::BUNDLE_FOLDER_NAME;
    if (platform::entry_exists(bundle_dir) && !platform::is_folder(bundle_dir)) {
        throw std::runtime_error("\"" + platform::utf8_from_path(bundle_dir) +
                                 "\" exists and is not a folder; move it away and run again");
    }
    platform::make_folder(bundle_dir);

    started("plan");
    const plan::Plan entries = plan::build_entries_from_inputs(folder);
    pages = entries.back().end_page_1based;
    finished("plan");
    const std::vector<std::string> heading_lines = index_heading_lines(common::AUTHOR);
    const fs::path index_pdf = bundle_dir / common::INDEX_NAME;

    // The visible page numbers depend on how many index pages stand before them, which is known
    // for certain only once the index is drawn: estimate, draw, and redo once if it was wrong.
    fs::path merged, numbered;
    std::vector<compose::LinkRect> link_rects;
    auto write_numbered_and_index = [&](int index_pages) {
        started("merge");
        merged =
            assemble::merge_pdfs_with_covers(entries, bundle_dir, index_pages, progress("merge"));
        finished("merge");
        started("stamp");
        numbered = assemble::add_page_numbers_with_offset(merged, bundle_dir, entries, index_pages,
                                                          progress("stamp"));
        finished("stamp");
        started("index");
        link_rects = compose::make_index_pdf(index_pdf, entries, heading_lines, index_pages);
        finished("index");
    };
    const int estimated_index_pages =
        options.estimate_index_pages ? options.estimate_index_pages(entries, heading_lines)
                                     : compose::estimate_index_page_count(entries, heading_lines);
    write_numbered_and_index(estimated_index_pages);
    const int actual_index_pages = platform::page_count(platform::open_pdf(index_pdf));
    if (actual_index_pages != estimated_index_pages) write_numbered_and_index(actual_index_pages);

    started("compact");
    const fs::path compact = assemble::shrink_pdf(numbered, bundle_dir);
    finished("compact");

    const fs::path bundle =
        bundle_dir / platform::path_from_utf8(bundle_file_name(
                         platform::utf8_from_path(platform::last_component(folder))));
    // The bundle is assembled into a file of its own and reaches its name only in A4 form, so a
    // failure of either stage leaves the bundle file of an earlier run as it was.
    platform::TempOutput assembled(bundle);
    started("assemble");
    assemble::prepend_index_and_add_links(compact, index_pdf, entries, link_rects,
                                          assembled.path());
    finished("assemble");

    // A bundle named like a work file (a folder called "merged_output", say) is the one file the
    // clean-up must leave.
    started("clean-up");
    for (const fs::path& work_file : {merged, numbered, compact, index_pdf}) {
        if (platform::same_file(work_file, bundle)) continue;
        platform::remove_file(work_file);
    }
    finished("clean-up");

    started("A4");
    assemble::normalize_pdf_to_a4_preserve_bookmarks(
        assembled.path(), bundle, assemble::BUNDLE_ENLARGES_SMALL_PAGES, options.last_in_process);
    finished("A4");
    return bundle;
}

}  // namespace run
