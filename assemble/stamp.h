// Page-number stamping: a red page number and annexure label at the top right of every page.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "plan/entry.h"
#include "platform/pdf/pdf.h"

namespace assemble {

// A one-page document holding only the stamp for a page of width x height points, on a sheet just
// large enough for it, at the size it prints on an A4 sheet; it is laid, scaled to the page's
// shrinking onto A4, with its top right corner on the page's. The sheet is the same for every page
// size.
platform::PdfDocument make_number_overlay_pdf(double width, double height,
                                              const std::string& number_text,
                                              const std::string& annexure_text = "");

// Stamps one page of doc in place.
void add_page_number(platform::PdfDocument& doc, int page_0based, const std::string& number_text,
                     const std::string& annexure_text = "");

// Stamps every page of the merged document, in place, with its visible number (bundle page +
// start_offset) and annexure label, and gives it one bookmark per entry: the numbered document.
// pages_done, when given, is told the number of pages stamped as the stamping goes. The stamps
// are drawn on up to `threads` worker threads (0: one per processor); the document is the same
// whatever their number.
void stamp_page_numbers(platform::PdfDocument& doc, const plan::Plan& entries, int start_offset,
                        const std::function<void(int pages_done)>& pages_done = {},
                        unsigned threads = 0);

// Writes the numbered document as output_dir/merged_numbered.pdf, replacing any file there, and
// returns its path. The streams made for it are compressed on `threads` threads (0: one per
// processor).
std::filesystem::path write_numbered_document(platform::PdfDocument& numbered,
                                              const std::filesystem::path& output_dir,
                                              unsigned threads = 0);

// Both of the above on the merged document at infile: writes output_dir/merged_numbered.pdf and
// returns its path.
std::filesystem::path add_page_numbers_with_offset(
    const std::filesystem::path& infile, const std::filesystem::path& output_dir,
    const plan::Plan& entries, int start_offset,
    const std::function<void(int pages_done)>& pages_done = {});

}  // namespace assemble
