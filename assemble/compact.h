// Compaction through qpdf's writer.
#pragma once

#include <filesystem>

namespace assemble {

// Writes output_dir/merged_output_small.pdf, infile with compressed streams, object streams and
// linearization, and returns its path.
std::filesystem::path shrink_pdf(const std::filesystem::path& infile,
                                 const std::filesystem::path& output_dir);

}  // namespace assemble
