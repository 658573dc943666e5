#include "platform/pdf/flate.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

namespace platform {

std::string flate_compress(const std::string& bytes) {
    // Pl_Flate writes nothing at all for no input, which is not a zlib stream.
    if (bytes.empty()) return std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8);
    std::string out;
    Pl_String sink("flate", nullptr, out);
    Pl_Flate flate("flate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    flate.finish();
    return out;
}

}  // namespace platform
