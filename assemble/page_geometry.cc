#include "assemble/page_geometry.h"

#include <algorithm>

namespace assemble {

platform::PdfBox normalized(const platform::PdfBox& box) {
    return {std::min(box.llx, box.urx), std::min(box.lly, box.ury), std::max(box.llx, box.urx),
            std::max(box.lly, box.ury)};
}

ShownPage shown_page(const platform::PdfBox& media_box, int rotation) {
    platform::PdfBox b = normalized(media_box);
    double w = b.width();
    double h = b.height();
    // /Rotate turns the page clockwise for display.
    switch (rotation) {
        case 90:
            return {h, w, {0, 1, -1, 0, b.llx + w, b.lly}, {0, -1, 1, 0, -b.lly, w + b.llx}};
        case 180:
            return {
                w, h, {-1, 0, 0, -1, b.llx + w, b.lly + h}, {-1, 0, 0, -1, w + b.llx, h + b.lly}};
        case 270:
            return {h, w, {0, -1, 1, 0, b.llx, b.lly + h}, {0, 1, -1, 0, h + b.lly, -b.llx}};
        default:
            return {w, h, {1, 0, 0, 1, b.llx, b.lly}, {1, 0, 0, 1, -b.llx, -b.lly}};
    }
}

platform::PdfMatrix then(const platform::PdfMatrix& a, const platform::PdfMatrix& b) {
    return {a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d,       a.c * b.a + a.d * b.c,
            a.c * b.b + a.d * b.d, a.e * b.a + a.f * b.c + b.e, a.e * b.b + a.f * b.d + b.f};
}

}  // namespace assemble
