// The index pages at the front of the bundle, and where each of their rows lies.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compose/link_rect.h"
#include "plan/entry.h"

namespace platform {
class DrawnFonts;  // platform/draw/drawn_fonts.h
}

namespace compose {

// Draws the index document for entries under heading_lines and writes it to index_pdf_path.
// page_offset is added to the bundle pages in the printed page ranges. fonts, when given, numbers
// its glyphs with those of the other pages drawn for the bundle (platform::drawn_fonts of the
// bundle's document); the file embeds its fonts all the same. Returns one LinkRect per entry, in
// plan order.
std::vector<LinkRect> make_index_pdf(const std::filesystem::path& index_pdf_path,
                                     const plan::Plan& entries,
                                     const std::vector<std::string>& heading_lines,
                                     int page_offset = 1,
                                     std::shared_ptr<platform::DrawnFonts> fonts = nullptr);

// The number of pages make_index_pdf draws for the same entries and heading lines (at least 1).
int estimate_index_page_count(const plan::Plan& entries,
                              const std::vector<std::string>& heading_lines);

}  // namespace compose
