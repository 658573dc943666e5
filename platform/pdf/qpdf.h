// qpdf's writer, for compaction.
#pragma once

#include <filesystem>

#include "platform/pdf/pdf.h"

namespace platform {

// Writes the document to output with compressed streams and generated object streams, not
// linearized (a work file nobody opens; the bundle is). Throws platform::PdfError when it cannot
// be written (or a file it reads from changed meanwhile). The document stays as it was and can be
// written again.
void write_compact_pdf(PdfDocument& doc, const std::filesystem::path& output);

// Rewrites the PDF at input to output the same way, through qpdf alone. It shares nothing with
// other documents but the file sources' cache, so it may run on a thread of its own while they
// are worked on. A file from outside has its objects mended for readers as a document's are
// before it is written; one this program wrote (PdfOrigin::drawn_here) holds only objects mended
// before, and is written as read. Throws platform::PdfError when input cannot be read or output
// cannot be written.
void write_compact_pdf(const std::filesystem::path& input, const std::filesystem::path& output,
                       PdfOrigin origin = PdfOrigin::outside);

}  // namespace platform
