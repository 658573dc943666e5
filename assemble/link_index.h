// The bundle file: index pages, then the body pages, with row links and bookmarks.
#pragma once

#include <filesystem>
#include <vector>

#include "compose/link_rect.h"
#include "plan/entry.h"
#include "platform/pdf.h"

namespace assemble {

// Writes output_pdf from the index document and the body document (original_pdf): one link per
// LinkRect to its annexure's cover sheet, and the outline "INDEX" plus one item per entry.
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
