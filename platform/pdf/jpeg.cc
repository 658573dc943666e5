/*
 * Pushes bytes through a libqpdf DCT stage built afresh for each call: one function encodes pixels
 * into a string, the other decodes and keeps only whether an exception came.
 */
#include "platform/pdf/jpeg.h"

#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_String.hh>
#include <stdexcept>

#include "platform/pdf/pdf.h"

namespace platform {

std::string jpeg_from_pixels(int width, int height, int components, const std::string& pixels) {
    if (width <= 0 || height <= 0 || (components != 1 && components != 3)) {
        throw std::invalid_argument("JPEG image: bad size or component count");
    }
    // Widened before multiplying, so large dimensions do not overflow int; a 2 x 2 RGB image needs
    // exactly 12 bytes.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             static_cast<std::size_t>(components)) {
        throw std::invalid_argument("JPEG image: pixel data does not match its size");
    }
    std::string out;
    // The argument checks stay outside, so their std::invalid_argument is not turned into
    // PdfError.
    try {
        Pl_String sink("jpeg", nullptr, out);
        Pl_DCT dct("jpeg", &sink, static_cast<JDIMENSION>(width), static_cast<JDIMENSION>(height),
                   components, components == 1 ? JCS_GRAYSCALE : JCS_RGB);
        dct.write(reinterpret_cast<const unsigned char*>(pixels.data()), pixels.size());
        dct.finish();
    } catch (const std::exception& e) {
        throw PdfError(std::string("JPEG image: ") + e.what());
    }
    return out;
}

bool jpeg_decodes(const std::string& jpeg) {
    try {
        Pl_Discard sink;
        Pl_DCT dct("jpeg check", &sink);
        dct.write(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
        // Faults may surface only here, so success is reported after it.
        dct.finish();
        return true;
    } catch (const std::exception&) {
        // Running out of memory also ends here as false.
        return false;
    }
}

}  // namespace platform
