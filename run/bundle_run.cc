#include "run/bundle_run.h"

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "assemble/fit_to_a4.h"
#include "assemble/compact.h"
#include "assemble/link_index.h"
#include "assemble/merge.h"
#include "assemble/stamp.h"
#include "assemble/text_layer.h"
#include "common/author.h"
#include "common/errors.h"
#include "common/work_files.h"
#include "compose/index_pages.h"
#include "plan/inputs.h"
#include "platform/os/os.h"
#include "platform/pdf/pdf.h"
#include "platform/text/text.h"
#include "run/messages.h"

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

// Whether folder is the one the tool saves the bundle of the folder above in: named "Bundle" and
// holding that bundle file, or the lock of a run making it. A folder of one's own that happens to
// be called "Bundle" holds neither (its own bundle is in a "Bundle" folder inside it).
bool is_own_bundle_folder(const fs::path& folder) {
    if (platform::last_component(folder) != fs::path(common::BUNDLE_FOLDER_NAME)) return false;
    const fs::path above = folder.parent_path();
    const fs::path bundle =
        folder / platform::path_from_utf8(
                     bundle_file_name(platform::utf8_from_path(platform::last_component(above))));
    return (platform::entry_exists(bundle) && !platform::is_folder(bundle)) ||
           platform::entry_exists(folder / common::LOCK_NAME);
}

// Moves the finished bundle into the bundle file's place. Where another program holds the old one
// open, the person may close it and have the run try again, so that the work is not lost.
void replace_bundle(platform::TempOutput& finished, const RunOptions& options) {
    for (;;) {
        try {
            finished.commit();
            return;
        } catch (const fs::filesystem_error& e) {
            const std::string report = cannot_replace_message(
                finished.target(), platform::replace_trouble(finished.target(), e.code()),
                e.code());
            if (!options.try_again || !options.try_again(report)) throw std::runtime_error(report);
        }
    }
}

}  // namespace

fs::path build_bundle_for_folder(const fs::path& folder) {
    return build_bundle_for_folder(folder, RunOptions{});
}

namespace {

// The stages after the plan, up to the bundle file in its place. The merge takes over the inputs
// as the plan opened them (opened_inputs).
fs::path write_bundle(const fs::path& folder, const fs::path& bundle_dir, const plan::Plan& entries,
                      plan::OpenedInputs& opened_inputs, const RunOptions& options) {
    const int pages = entries.back().end_page_1based;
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
    const std::vector<std::string> heading_lines = index_heading_lines(common::AUTHOR);
    const fs::path index_pdf = bundle_dir / common::INDEX_NAME;

    // One document goes through the stages in memory, each working on what the one before built,
    // and each stage's work file is written from it as the stage ends, before the next goes on:
    // reading back what was just written would double the time of the run. The compact document
    // alone is made from a file, the numbered one's, on a thread of its own beside the later
    // stages.
    platform::PdfDocument doc;

    // The visible page numbers depend on how many index pages stand before them, which is known
    // for certain only once the index is drawn: estimate, draw, and redo once if it was wrong.
    fs::path merged, numbered;
    std::vector<compose::LinkRect> link_rects;
    // Scanned pages are read once: a second pass lays the same words on the same pages again.
    std::optional<std::vector<assemble::PageText>> scanned_text;
    auto write_numbered_and_index = [&](int index_pages) {
        doc = platform::PdfDocument();  // a first pass's document is let go before the second
        started("merge");
        // A second pass opens the inputs again: the first one changed them (forms drawn in).
        // The scanned pages are found in the first, as the sources' pages are copied: before the
        // stamp, whose own words must not make a scanned page count as text.
        std::vector<assemble::ScannedPage> scans;
        doc = assemble::merged_document(entries, index_pages, progress("merge"), &opened_inputs,
                                        options.threads, scanned_text ? nullptr : &scans);
        merged = assemble::write_merged_document(doc, bundle_dir, options.threads);
        finished("merge");
        if (!scanned_text) {
            scanned_text.emplace();
            if (!scans.empty()) {
                if (options.stage_started) {
                    options.stage_started("scans", static_cast<int>(scans.size()));
                }
                *scanned_text =
                    assemble::read_scanned_pages(doc, merged, scans, progress("scans"));
                finished("scans");
            }
        }
        assemble::add_text_layers(doc, *scanned_text);
        started("stamp");
        assemble::stamp_page_numbers(doc, entries, index_pages, progress("stamp"),
                                     options.threads);
        numbered = assemble::write_numbered_document(doc, bundle_dir, options.threads);
        finished("stamp");
        started("index");
        // Its pages join the bundle's document: they share its fonts.
        link_rects = compose::make_index_pdf(index_pdf, entries, heading_lines, index_pages,
                                             platform::drawn_fonts(doc));
        finished("index");
    };
    const int estimated_index_pages =
        options.estimate_index_pages ? options.estimate_index_pages(entries, heading_lines)
                                     : compose::estimate_index_page_count(entries, heading_lines);
    write_numbered_and_index(estimated_index_pages);
    // Read whole: its pages are copied into the bundle, and its file goes with the clean-up.
    auto read_index = [&] {
        return platform::open_pdf_read_whole(index_pdf, platform::PdfOrigin::drawn_here);
    };
    platform::PdfDocument index = read_index();
    const int actual_index_pages = platform::page_count(index);
    if (actual_index_pages != estimated_index_pages) {
        write_numbered_and_index(actual_index_pages);
        index = read_index();
    }

    // The compact document is made from the numbered document's file on a thread of its own,
    // while this one goes on with the bundle: they share nothing but that finished file. Should
    // the run fail meanwhile, the future waits for it on the way out, so that its work file is
    // whole.
    std::future<fs::path> compaction = std::async(std::launch::async, [numbered, bundle_dir] {
        return assemble::shrink_pdf(numbered, bundle_dir);
    });

    const fs::path bundle =
        bundle_dir / platform::path_from_utf8(bundle_file_name(
                         platform::utf8_from_path(platform::last_component(folder))));
    // The bundle is made in a file of its own and takes the bundle file's place only when it is
    // finished, so a failure on the way leaves the bundle file of an earlier run as it was.
    platform::TempOutput finished_bundle(bundle);
    started("assemble");
    // Written once, in its A4 form: no one opens the document as it stands here.
    assemble::add_index_links_and_bookmarks(doc, index, entries, link_rects);
    index = platform::PdfDocument();
    finished("assemble");

    started("A4");
    assemble::fit_pages_to_a4(doc, assemble::BUNDLE_ENLARGES_SMALL_PAGES);
    assemble::write_a4_document(doc, finished_bundle.path(), options.threads);
    finished("A4");

    started("compact");
    const fs::path compact = compaction.get();
    finished("compact");

    // A bundle named like a work file (a folder called "merged_output", say) is the one file the
    // clean-up must leave.
    started("clean-up");
    platform::release_files(doc);  // an open file cannot be deleted on Windows
    for (const fs::path& work_file : {merged, numbered, compact, index_pdf}) {
        if (platform::same_file(work_file, bundle)) continue;
        platform::remove_file(work_file);
    }
    if (options.last_in_process) platform::keep_until_exit(std::move(doc));
    finished("clean-up");

    // A source's pages are read when a document holding them is written, perhaps long after its
    // digest was taken: they are the bytes its cover sheet names only if the file still is.
    if (auto changed = plan::changed_input(entries)) {
        throw std::runtime_error(input_changed_message(*changed));
    }
    replace_bundle(finished_bundle, options);
    return bundle;
}

}  // namespace

fs::path build_bundle_for_folder(const fs::path& folder_arg, const RunOptions& options) {
    const fs::path folder = platform::canonical_path(folder_arg);
    if (!platform::is_folder(folder)) {
        throw common::RunStop("Not a folder: " + platform::utf8_from_path(folder));
    }
    if (is_own_bundle_folder(folder)) {
        throw common::RunStop(own_bundle_folder_message(folder, folder.parent_path()));
    }

    const fs::path bundle_dir = folder / common::BUNDLE_FOLDER_NAME;
    if (platform::entry_exists(bundle_dir) && !platform::is_folder(bundle_dir)) {
        throw std::runtime_error("\"" + platform::utf8_from_path(bundle_dir) +
                                 "\" exists and is not a folder; move it away and run again");
    }
    try {
        platform::make_folder(bundle_dir);
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error(cannot_make_folder_message(bundle_dir, folder, e.code()));
    }
    // One run per folder at a time, as the work files have fixed names. The system lets go of the
    // lock when the process ends, however it ends.
    std::optional<platform::FileLock> lock;
    try {
        lock.emplace(bundle_dir / common::LOCK_NAME);
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error(cannot_save_message(bundle_dir, e.code()));
    }
    if (!lock->taken()) throw common::RunStop(another_run_message(folder));
    // What runs that were killed left half-written: no other run may be writing here now.
    std::vector<std::string> targets(common::WORK_FILE_NAMES.begin(),
                                     common::WORK_FILE_NAMES.end());
    targets.push_back(bundle_file_name(platform::utf8_from_path(platform::last_component(folder))));
    platform::remove_leftover_temp_outputs(bundle_dir, targets);

    // The documents embedded in portfolios are read from temporary files, which go when the run
    // ends, however it ends, once every document reading them is let go (declared before them).
    struct TemporaryFiles {
        ~TemporaryFiles() { platform::remove_temporary_files(); }
    } temporary_files;
    if (options.stage_started) options.stage_started("plan", 0);
    // The merge takes over the inputs as the plan opened them: each is read and checked once.
    plan::OpenedInputs opened_inputs;
    const plan::Plan entries =
        plan::build_entries_from_inputs(folder, &opened_inputs, options.threads);
    if (options.stage_finished) options.stage_finished("plan");

    try {
        return write_bundle(folder, bundle_dir, entries, opened_inputs, options);
    } catch (const std::exception& e) {
        // A failure while an input was being changed is the change's doing: that is the report.
        if (auto changed = plan::changed_input(entries)) {
            throw std::runtime_error(input_changed_message(*changed));
        }
        if (auto* write = dynamic_cast<const platform::PdfWriteError*>(&e)) {
            throw std::runtime_error(cannot_save_message(bundle_dir, write->code()));
        }
        throw;
    }
}

}  // namespace run
