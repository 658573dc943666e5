// How a page is shown: its box with the corners in order, and the turn a viewer gives it.
#pragma once

#include "platform/pdf.h"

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

}  // namespace assemble
