// JPEG encoding over libqpdf's DCT pipeline, for making scan-like test and benchmark images.
#pragma once

#include <string>

namespace platform {

// Encodes width x height pixels, rows from the top, with components bytes per pixel (1 for grey,
// 3 for RGB), as a baseline JPEG at libjpeg's default quality. Throws std::invalid_argument when
// the size does not match the pixels and platform::PdfError when encoding fails.
std::string jpeg_from_pixels(int width, int height, int components, const std::string& pixels);

// Whether JPEG data decodes without a fault: libqpdf's decoder refuses corrupt data, where a
// renderer draws what it can of it without a word.
bool jpeg_decodes(const std::string& jpeg);

}  // namespace platform
