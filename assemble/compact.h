// Compaction through qpdf's writer.
#pragma once

#include <filesystem>

#include "platform/pdf/pdf.h"

namespace assemble {

// Writes the numbered document as output_dir/merged_output_small.pdf, replacing any file there,
// with compressed streams, object streams and linearization: the compact document. Returns its
// path; the document in memory stays as it was.
std::filesystem::path write_compact_document(platform::PdfDocument& numbered,
                                             const std::filesystem::path& output_dir);

// The same for the numbered document at infile, read from there: it shares nothing with the
// documents in memory, so it may run on a thread of its own while they are worked on. infile is
// a file this program wrote: its objects were mended for readers before, and are not looked at
// again.
std::filesystem::path shrink_pdf(const std::filesystem::path& infile,
                                 const std::filesystem::path& output_dir);

}  // namespace assemble
