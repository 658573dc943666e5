// Measurement data moved with the page: a drawing's viewports and annotations' scales.
#include <cmath>

#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

// A list of number formats with its first one's conversion factor (/C, which converts lengths in
// user space; the later ones convert from the one before) multiplied by factor.
QPDFObjectHandle formats_scaled(QPDFObjectHandle formats, double factor) {
    if (!formats.isArray() || formats.getArrayNItems() == 0) return formats;
    QPDFObjectHandle first = formats.getArrayItem(0);
    std::optional<double> c = first.isDictionary() ? number_of(first.getKey("/C")) : std::nullopt;
    if (!c) return formats;
    std::vector<QPDFObjectHandle> items = formats.getArrayAsVector();
    items[0] = first.shallowCopy();
    items[0].replaceKey("/C", real(*c * factor));
    return QPDFObjectHandle::newArray(items);
}

}  // namespace

QPDFObjectHandle measure_moved(QPDFObjectHandle measure, const PdfMatrix& m) {
    if (!measure.isDictionary()) return measure;
    QPDFObjectHandle subtype = measure.getKey("/Subtype");
    // Geospatial measures map points relative to their viewport's box: nothing to change.
    if (subtype.isName() && subtype.getName() != "/RL") return measure;
    const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    if (scale <= 0) return measure;
    QPDFObjectHandle out = measure.shallowCopy();
    // A page turned a quarter has its axes swapped.
    if (std::abs(m.b) > std::abs(m.a) && out.hasKey("/Y")) {
        QPDFObjectHandle x = out.getKey("/X");
        out.replaceKey("/X", out.getKey("/Y"));
        out.replaceKey("/Y", x);
    } else if (std::abs(m.b) > std::abs(m.a)) {
        if (auto ratio = number_of(out.getKey("/CYX")); ratio && *ratio != 0) {
            out.replaceKey("/CYX", real(1 / *ratio));
        }
    }
    // A length of one unit on the new page is 1 / scale units of the old one.
    for (const char* key : {"/X", "/Y", "/D"}) {
        if (out.hasKey(key)) out.replaceKey(key, formats_scaled(out.getKey(key), 1 / scale));
    }
    if (out.hasKey("/A"))
        out.replaceKey("/A", formats_scaled(out.getKey("/A"), 1 / (scale * scale)));
    QPDFObjectHandle origin = out.getKey("/O");
    if (origin.isArray() && origin.getArrayNItems() == 2) {
        auto x = number_of(origin.getArrayItem(0));
        auto y = number_of(origin.getArrayItem(1));
        if (x && y) {
            auto [nx, ny] = apply(m, *x, *y);
            out.replaceKey("/O", QPDFObjectHandle::newArray(
                                     std::vector<QPDFObjectHandle>{real(nx), real(ny)}));
        }
    }
    return out;
}

void move_viewports(QPDFObjectHandle page, const PdfMatrix& m) {
    QPDFObjectHandle viewports = page.getKey("/VP");
    if (!viewports.isArray()) return;
    std::vector<QPDFObjectHandle> moved;
    for (QPDFObjectHandle vp : viewports.getArrayAsVector()) {
        if (!vp.isDictionary()) continue;
        vp = vp.shallowCopy();
        if (auto box = box_of(vp.getKey("/BBox"))) {
            vp.replaceKey("/BBox", box_array(bounds_through(m, *box)));
        }
        if (vp.hasKey("/Measure"))
            vp.replaceKey("/Measure", measure_moved(vp.getKey("/Measure"), m));
        moved.push_back(vp);
    }
    page.replaceKey("/VP", QPDFObjectHandle::newArray(moved));
}

}  // namespace platform
