// The merged document: each annexure's cover sheet followed by its source pages.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "assemble/text_layer.h"
#include "plan/entry.h"
#include "plan/inputs.h"
#include "platform/pdf/pdf.h"

namespace assemble {

// The merged document, built in memory: each entry's cover sheet and source pages. page_offset
// reaches only the page ranges printed on the cover sheets. pages_done, when given, is told the
// number of bundle pages merged after each annexure. opened_sources, when not empty, holds the
// sources the plan opened (plan::OpenedInputs): they are taken from it (it is left empty) instead
// of opened again. Every source is made ready to join the bundle (plan::prepare_source_documents):
// those the plan opened with their cover sheet, those opened here as they are opened. The cover
// sheets are drawn on up to `threads` worker threads (0: one per processor); the document is the
// same whatever their number. Throws when a source
// cannot be read, has changed since the plan was made or no longer has the pages the plan counted.
// scanned_pages, when given, receives the pages that show a scan without its text, the same as
// find_scanned_pages finds in the merged document: each source is read for them on a worker
// thread (find_scanned_source_pages) once its pages are copied, while the next go in.
platform::PdfDocument merged_document(const plan::Plan& entries, int page_offset = 0,
                                      const std::function<void(int pages_done)>& pages_done = {},
                                      plan::OpenedInputs* opened_sources = nullptr,
                                      unsigned threads = 0,
                                      std::vector<ScannedPage>* scanned_pages = nullptr);

// Writes the merged document as output_dir/merged_output.pdf, replacing any file there, and
// returns its path. The streams made for it are compressed on `threads` threads (0: one per
// processor).
std::filesystem::path write_merged_document(platform::PdfDocument& merged,
                                            const std::filesystem::path& output_dir,
                                            unsigned threads = 0);

// Both of the above: writes output_dir/merged_output.pdf and returns its path.
std::filesystem::path merge_pdfs_with_covers(
    const plan::Plan& entries, const std::filesystem::path& output_dir, int page_offset = 0,
    const std::function<void(int pages_done)>& pages_done = {});

// The bookmarks of the merged and numbered documents: one per annexure, titled with its letter and
// display title, at its cover sheet.
std::vector<platform::OutlineItem> annexure_outline(const plan::Plan& entries);

}  // namespace assemble
