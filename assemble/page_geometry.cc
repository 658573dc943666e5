/*
 * Works out how a page's boxes, rotation and user unit become an upright page with its corner at 0
 * 0, and how such a page is scaled and centred on A4. The visible box is settled first, then
 * turned, then scaled by the user unit, with matrices kept for both directions. The merge redraws
 * its pages from this result; the A4 stage chains the placement onto it.
 */
#include "assemble/page_geometry.h"

#include <algorithm>

#include "compose/sheet_size.h"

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
            // The first matrix leads from the shown page back to the source page, the second the
            // other way. For a 600 by 800 box at 0 0, the second sends the lower right corner
            // (600, 0) to (0, 0).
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

// Applies a first, then b; the order matters. A shift by 10 followed by a scale of 2 gives an
// offset of 20, the reverse gives 10.
platform::PdfMatrix then(const platform::PdfMatrix& a, const platform::PdfMatrix& b) {
    return {a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d,       a.c * b.a + a.d * b.c,
            a.c * b.b + a.d * b.d, a.e * b.a + a.f * b.c + b.e, a.e * b.b + a.f * b.d + b.f};
}

namespace {

bool has_area(const platform::PdfBox& b) { return b.width() > 0 && b.height() > 0; }

}  // namespace

PlainPage plain_page(const platform::PdfBox& media_box,
                     const std::optional<platform::PdfBox>& crop_box, int rotation,
                     double user_unit) {
    platform::PdfBox media = normalized(media_box);
    if (!has_area(media)) media = DEFAULT_MEDIA_BOX;
    // Readers show the crop box cut to the media box; one that misses the media box is ignored.
    platform::PdfBox shown = media;
    if (crop_box) {
        platform::PdfBox crop = normalized(*crop_box);
        platform::PdfBox cut{std::max(crop.llx, media.llx), std::max(crop.lly, media.lly),
                             std::min(crop.urx, media.urx), std::min(crop.ury, media.ury)};
        // The cut is not normalized: a crop from 700 to 800 on a page 600 wide gives 700 to 600, a
        // negative width, and so is ignored.
        if (has_area(cut)) shown = cut;
    }
    ShownPage turned = shown_page(shown, rotation);
    PlainPage plain;
    plain.width = turned.width * user_unit;
    plain.height = turned.height * user_unit;
    plain.shown_area = shown;
    plain.page_to_plain =
        then(turned.page_to_shown, platform::PdfMatrix{user_unit, 0, 0, user_unit, 0, 0});
    // The inverse undoes the steps in reverse order, unit first, so user_unit must not be zero.
    plain.plain_to_page =
        then(platform::PdfMatrix{1 / user_unit, 0, 0, 1 / user_unit, 0, 0}, turned.shown_to_page);
    // Tests the box as stored, so a page given the default size does not count as plain.
    plain.already_plain = media_box.llx == 0 && media_box.lly == 0 && has_area(media_box) &&
                          shown.llx == 0 && shown.lly == 0 && shown.urx == media_box.urx &&
                          shown.ury == media_box.ury && rotation == 0 && user_unit == 1;
    return plain;
}

A4Placement a4_placement(double w, double h, bool scale_small_pages_up) {
    double s = std::min(compose::A4_WIDTH / w, compose::A4_HEIGHT / h);
    // Without enlarging, a page half as wide as A4 keeps scale 1 and gets a quarter of A4's width
    // on either side.
    if (!scale_small_pages_up) s = std::min(1.0, s);
    return {s, (compose::A4_WIDTH - w * s) / 2, (compose::A4_HEIGHT - h * s) / 2};
}

PlainPage plain_page_of(const platform::PdfDocument& doc, int page_0based) {
    return plain_page(platform::media_box(doc, page_0based), platform::crop_box(doc, page_0based),
                      platform::page_rotation(doc, page_0based),
                      platform::user_unit(doc, page_0based));
}

void make_page_plain(platform::PdfDocument& doc, int page_0based) {
    PlainPage plain = plain_page_of(doc, page_0based);
    platform::redraw_page_as_form(doc, page_0based, plain.shown_area, plain.page_to_plain,
                                  platform::PdfBox{0, 0, plain.width, plain.height});
}

}  // namespace assemble
