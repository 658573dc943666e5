#include "assemble/merge.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "assemble/page_geometry.h"
#include "assemble/text_layer.h"
#include "common/author.h"
#include "common/disposer.h"
#include "common/ordered_work.h"
#include "common/side_work.h"
#include "common/work_files.h"
#include "compose/cover_sheet.h"
#include "plan/inputs.h"
#include "plan/labels.h"
#include "plan/source_documents.h"
#include "platform/draw/drawn_fonts.h"
#include "platform/os/os.h"
#include "platform/pdf/pdf.h"

namespace assemble {

namespace fs = std::filesystem;

std::vector<platform::OutlineItem> annexure_outline(const plan::Plan& entries) {
    std::vector<platform::OutlineItem> outline;
    for (const plan::Entry& e : entries) {
        outline.push_back({plan::bookmark_title(e), e.start_page_1based - 1, {}});
    }
    return outline;
}

platform::PdfDocument merged_document(const plan::Plan& entries, int page_offset,
                                      const std::function<void(int pages_done)>& pages_done,
                                      plan::OpenedInputs* opened_sources, unsigned threads,
                                      std::vector<ScannedPage>* scanned_pages) {
    plan::OpenedInputs opened;
    if (opened_sources) opened.swap(*opened_sources);
    if (!opened.empty() && opened.size() != entries.size()) {
        throw std::logic_error("opened sources do not match the plan");
    }
    platform::PdfDocument merged = platform::new_pdf();
    const std::shared_ptr<platform::DrawnFonts> fonts = platform::drawn_fonts(merged);
    // The cover sheets are drawn on worker threads while the sources go in here. Their glyphs are
    // numbered first, in the plan's order: the bundle is then the same however the threads ran.
    for (const plan::Entry& entry : entries) {
        compose::number_annexure_cover_glyphs(entry, common::AUTHOR, page_offset, fonts);
    }
    const platform::NoNewGlyphs numbered(*fonts);
    if (threads == 0) threads = platform::processor_count();
    // What the pages were copied from is let go on a thread of its own while the next annexure
    // goes in.
    common::Disposer<platform::PdfDocument> disposer;
    // Each entry's sources, once their pages are copied, are read for scanned pages on worker
    // threads while the next entries go in here: nothing here reads them again until the merged
    // document is written. They are let go (to the disposer) once read.
    struct Scanned {
        std::vector<platform::PdfDocument> sources;
        std::vector<int> first_pages;  // where each source's pages start in the merged document
        std::vector<std::vector<ScannedPage>> scans;
        std::atomic<bool> read{false};
    };
    std::vector<Scanned> scanned(scanned_pages ? entries.size() : 0);
    std::size_t unreleased = 0;  // the first entry whose sources may still be held
    auto release_read_sources = [&](std::size_t end) {
        for (std::size_t k = unreleased; k < end; ++k) {
            if (!scanned[k].read.load(std::memory_order_acquire)) continue;
            for (platform::PdfDocument& source : scanned[k].sources) {
                disposer.let_go(std::move(source));
            }
            scanned[k].sources.clear();
        }
        while (unreleased < end && scanned[unreleased].sources.empty()) ++unreleased;
    };
    // Half the processors keep the search well ahead of the merge, and leave the rest of the
    // machine to the thread the run waits on.
    common::SideWork scanning(std::max(2u, threads / 2));
    // The sources the plan opened are made ready on the worker that draws their cover sheet, while
    // the annexures before them are copied in here; what that throws is reported when their turn
    // comes.
    auto draw_cover = [&](std::size_t e) {
        if (!opened.empty()) {
            plan::PreparedDocuments& sources = opened[e];
            try {
                plan::prepare_source_documents(sources.documents);
            } catch (...) {
                sources.not_prepared = std::current_exception();
            }
            // This thread's reading ends here: the merge reads them next.
            for (const platform::PdfDocument& doc : sources.documents) platform::end_reading(doc);
        }
        return compose::make_annexure_cover_pdf(entries[e], common::AUTHOR, page_offset, fonts);
    };
    auto add_entry = [&](std::size_t e, platform::PdfDocument& cover) {
        const plan::Entry& entry = entries[e];
        platform::append_page(merged, cover, 0);
        const std::string name = platform::utf8_from_path(entry.source_pdf);
        // A portfolio brings the documents embedded in it, after its own pages.
        plan::PreparedDocuments prepared;
        try {
            // Each source is let go once its pages are copied: what the copies still need
            // of it is its file.
            if (opened.empty()) {
                prepared.documents = plan::open_source_documents(entry.source_pdf);
            } else {
                prepared = std::move(opened[e]);
            }
        } catch (const std::exception& e) {
            throw std::runtime_error("merge \"" + name + "\": " + e.what());
        }
        std::vector<platform::PdfDocument>& sources = prepared.documents;
        // The cover sheet states the digest taken when the plan was made. A file replaced or
        // changed since then is caught by the run's last check of every input's digest, after
        // the bundle is written (its pages are read from the files until then), not here.
        // Every later page number, link and bookmark rests on the planned page counts.
        const int found = plan::page_count(sources);
        if (found != entry.source_page_count) {
            throw std::runtime_error("merge \"" + name +
                                     "\": the file changed while the bundle was being made (" +
                                     std::to_string(entry.source_page_count) + " pages planned, " +
                                     std::to_string(found) + " found); run again");
        }
        // The sources the plan opened were made ready with their cover sheet; those opened
        // again here are made ready the same way.
        try {
            if (opened.empty()) {
                plan::prepare_source_documents(sources);
            } else if (prepared.not_prepared) {
                std::rethrow_exception(prepared.not_prepared);
            }
        } catch (const platform::PdfError& e) {
            throw std::runtime_error("merge \"" + name + "\": " + e.what());
        }
        for (platform::PdfDocument& source : sources) {
            const int first = platform::page_count(merged);
            if (scanned_pages) scanned[e].first_pages.push_back(first);
            platform::append_all_pages(merged, source);
            // Layers switched off in the source stay off: without them readers draw every
            // layer.
            platform::carry_optional_content(merged, source, plan::bookmark_title(entry));
            // Each page becomes the page a reader shows, upright, before anything is drawn on
            // it.
            for (int i = first; i < platform::page_count(merged); ++i) {
                make_page_plain(merged, i);
            }
        }
        if (scanned_pages) {
            Scanned& entry_scanned = scanned[e];
            for (const platform::PdfDocument& source : sources) platform::end_reading(source);
            entry_scanned.sources = sources;
            scanning.add([&entry_scanned] {
                for (const platform::PdfDocument& source : entry_scanned.sources) {
                    entry_scanned.scans.push_back(find_scanned_source_pages(source));
                    platform::end_reading(source);
                }
                entry_scanned.read.store(true, std::memory_order_release);
            });
            release_read_sources(e);
        }
        disposer.let_go(std::move(cover));
        for (platform::PdfDocument& source : sources) disposer.let_go(std::move(source));
        if (pages_done) pages_done(entry.end_page_1based);
    };
    common::make_in_order<platform::PdfDocument>(entries.size(), threads, 2 * threads, draw_cover,
                                                 add_entry);

    if (scanned_pages) {
        scanning.finish();
        scanned_pages->clear();
        for (Scanned& entry_scanned : scanned) {
            for (std::size_t k = 0; k < entry_scanned.scans.size(); ++k) {
                for (ScannedPage& page : entry_scanned.scans[k]) {
                    page.page_0based += entry_scanned.first_pages[k];
                    scanned_pages->push_back(std::move(page));
                }
            }
        }
    }

    platform::set_outline(merged, annexure_outline(entries));
    return merged;
}

fs::path write_merged_document(platform::PdfDocument& merged, const fs::path& output_dir,
                               unsigned threads) {
    const fs::path output = output_dir / common::OUTPUT_NAME;
    platform::TempOutput temp(output);
    platform::write_pdf(merged, temp.path(), {.threads = threads});
    temp.commit();
    return output;
}

fs::path merge_pdfs_with_covers(const plan::Plan& entries, const fs::path& output_dir,
                                int page_offset,
                                const std::function<void(int pages_done)>& pages_done) {
    platform::PdfDocument merged = merged_document(entries, page_offset, pages_done);
    return write_merged_document(merged, output_dir);
}

}  // namespace assemble
