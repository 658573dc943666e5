// Fitting every page of a document onto portrait A4.
#pragma once

#include <filesystem>

#include "assemble/page_geometry.h"
#include "platform/pdf/pdf.h"

namespace assemble {

// Puts every page of doc, in place, on a portrait A4 page, shrunk to fit where larger (and
// enlarged where smaller if scale_small_pages_up), centred, with the outline carried over.
void fit_pages_to_a4(platform::PdfDocument& doc, bool scale_small_pages_up);

// Writes the A4 document, as compactly as the library can, to output_pdf, replacing any file
// there. The streams made for it are compressed on `threads` threads (0: one per processor).
void write_a4_document(platform::PdfDocument& doc, const std::filesystem::path& output_pdf,
                       unsigned threads = 0);

// Both of the above: rewrites input_pdf to output_pdf (they may be the same file). Returns
// output_pdf. With keep_document_until_exit the document is not freed but kept to the end of the
// process (platform::keep_until_exit): for a process's last stage.
std::filesystem::path normalize_pdf_to_a4_preserve_bookmarks(
    const std::filesystem::path& input_pdf, const std::filesystem::path& output_pdf,
    bool scale_small_pages_up = true, bool keep_document_until_exit = false);

}  // namespace assemble
