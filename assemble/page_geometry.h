// How a page is shown: its box with the corners in order, and the turn a viewer gives it.
#pragma once

#include <optional>

#include "platform/pdf/pdf.h"

namespace assemble {

// The media box with llx <= urx and lly <= ury (a box given by its other two corners is the same
// rectangle).
platform::PdfBox normalized(const platform::PdfBox& box);

// The page as a viewer shows it: width and height after /Rotate, and the matrices between the
// shown page (origin at its lower-left corner) and the page's own coordinate space.
struct ShownPage {
    double width = 0;
    double height = 0;
    platform::PdfMatrix shown_to_page;
    platform::PdfMatrix page_to_shown;
};
ShownPage shown_page(const platform::PdfBox& media_box, int rotation);

// a then b: a point goes through a first.
platform::PdfMatrix then(const platform::PdfMatrix& a, const platform::PdfMatrix& b);

// Readers' size for a page whose media box has no area (US Letter).
inline constexpr platform::PdfBox DEFAULT_MEDIA_BOX{0, 0, 612, 792};

// A page as a reader shows it, made a plain upright page of width x height points: the area shown
// (the crop box within the media box, in the page's own coordinates), and the matrix that takes
// the page's coordinates onto the plain page (turned by /Rotate, scaled by /UserUnit).
struct PlainPage {
    double width = 0;
    double height = 0;
    platform::PdfBox shown_area;
    platform::PdfMatrix page_to_plain;
    platform::PdfMatrix plain_to_page;
    bool already_plain = false;  // the page is stored so: media box [0 0 w h], nothing else
};
PlainPage plain_page(const platform::PdfBox& media_box,
                     const std::optional<platform::PdfBox>& crop_box, int rotation,
                     double user_unit);
// The same for a page of doc.
PlainPage plain_page_of(const platform::PdfDocument& doc, int page_0based);

// Where a plain page of width w and height h goes on portrait A4: scale s, then offsets.
struct A4Placement {
    double scale = 1;
    double tx = 0;
    double ty = 0;
};
A4Placement a4_placement(double w, double h, bool scale_small_pages_up);

// The bundle never enlarges a page: one smaller than A4 keeps its size on the sheet. The A4 step
// of a run and the stamp, which is drawn to print at one size on every sheet, both go by this.
inline constexpr bool BUNDLE_ENLARGES_SMALL_PAGES = false;

// Redraws a page of doc as its plain page, its content isolated in a form of its own so that
// nothing in it reaches what is drawn on the page later (the stamp) or is misplaced by later
// scaling.
void make_page_plain(platform::PdfDocument& doc, int page_0based);

}  // namespace assemble
