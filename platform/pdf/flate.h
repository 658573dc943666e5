// zlib (Flate) compression over libqpdf's pipeline, for streams written byte by byte.
#pragma once

#include <string>

namespace platform {

// The bytes compressed as a zlib stream, ready for a PDF stream with /Filter /FlateDecode.
std::string flate_compress(const std::string& bytes);

}  // namespace platform
