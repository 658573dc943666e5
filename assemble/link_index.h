// The bundle file: index pages, then the body pages, with row links and bookmarks.
#pragma once

#include <filesystem>
#include <vector>

#include "compose/link_rect.h"
#include "plan/entry.h"

namespace assemble {

// Writes output_pdf from the index document and the body document (original_pdf): one link per
// LinkRect to its annexure's cover sheet, and the outline "INDEX" plus one item per entry.
void prepend_index_and_add_links(const std::filesystem::path& original_pdf,
                                 const std::filesystem::path& index_pdf, const plan::Plan& entries,
                                 const std::vector<compose::LinkRect>& link_rects,
                                 const std::filesystem::path& output_pdf);

}  // namespace assemble
