// qpdf's writer, for compaction.
#pragma once

#include <filesystem>

namespace platform {

// Rewrites the PDF at input to output with compressed streams, generated object streams and
// linearization. Throws platform::PdfError when input cannot be read or output cannot be written.
void write_compact_pdf(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace platform
