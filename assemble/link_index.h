// The bundle file: index pages, then the body pages, with row links and bookmarks.
#pragma once

#include <filesystem>
#include <vector>

#include "compose/link_rect.h"
#include "plan/entry.h"
#include "platform/pdf/pdf.h"

namespace assemble {

// Makes the body document (the compact document) the bundle, in place: the index document's
// pages before its own, one link per LinkRect to its annexure's cover sheet, and the outline
// "INDEX" plus one item per entry.
void add_index_links_and_bookmarks(platform::PdfDocument& body, const platform::PdfDocument& index,
                                   const plan::Plan& entries,
                                   const std::vector<compose::LinkRect>& link_rects);

// Writes the bundle document, as assembled, to output_pdf, replacing any file there.
void write_assembled_document(platform::PdfDocument& bundle,
                              const std::filesystem::path& output_pdf);

// Both of the above: writes output_pdf from the index document and the body document
// (original_pdf).
void prepend_index_and_add_links(const std::filesystem::path& original_pdf,
                                 const std::filesystem::path& index_pdf, const plan::Plan& entries,
                                 const std::vector<compose::LinkRect>& link_rects,
                                 const std::filesystem::path& output_pdf);

// Adds the "INDEX" item, leading to the first page.
void add_index_bookmark(std::vector<platform::OutlineItem>& outline);

// Adds one item per entry, its bookmark title trimmed, leading to its cover sheet after
// index_pages index pages.
void add_top_level_bookmarks(std::vector<platform::OutlineItem>& outline, const plan::Plan& entries,
                             int index_pages);

}  // namespace assemble
