// What a page's content draws, as far as telling a scan from a born-digital page needs: the
// pictures it paints and where it shows text; and the invisible text layer put over a scan.
#pragma once

#include <string>
#include <vector>

#include "platform/pdf/pdf.h"

namespace platform {

// Whether the page's resources, or those of the forms it draws, hold a picture of at least
// min_pixels: read from the resource dictionaries alone, nothing decoded, so that a page without
// one costs next to nothing to pass over.
bool holds_large_picture(const PdfDocument& doc, int page_0based, double min_pixels);

// The data of the JPEG pictures in the page's resources, and in those of the forms it draws: the
// JPEG files themselves, any filter applied over them decoded. Throws PdfError when a picture's
// data cannot be read.
std::vector<std::string> jpeg_pictures(const PdfDocument& doc, int page_0based);

// The pictures and text a page's content draws, in the page's coordinates. Text boxes are
// estimated (half an em per character, the font's size high): enough to tell where text stands,
// not its exact extent.
struct PageMarks {
    PdfBox largest_picture;         // the bounding box of the largest picture painted
    double largest_picture_area = 0;  // its area within the media box, in square points
    double largest_picture_pixels = 0;  // the pixels that picture holds (/Width x /Height)
    std::vector<PdfBox> text_boxes;
    // False when the content was too long or nested too deep to read whole: nothing is then
    // known for certain.
    bool complete = true;
};
// Reads the page's content streams and the forms they draw. Throws PdfError when they cannot be
// decoded.
PageMarks page_marks(const PdfDocument& doc, int page_0based);

// A page as redraw_page_as_form will redraw it: the matrix that places its content and its new
// media box (where the content is clipped does not change what these read).
struct FormRedraw {
    PdfMatrix matrix;
    PdfBox new_media_box;
};
// What holds_large_picture and page_marks, and media_box, tell of the page's copy in another
// document once redraw_page_as_form has redrawn the copy so: read from the page itself, the same to
// the last bit, with nothing changed but what copying the pages changes anyway (the attributes
// they inherit are pushed into them). So a thread of its own may read a source, before or after
// its pages are copied, while the document they are copied into is busy elsewhere.
bool holds_large_picture(const PdfDocument& doc, int page_0based, double min_pixels,
                         const FormRedraw& redraw);
PageMarks page_marks(const PdfDocument& doc, int page_0based, const FormRedraw& redraw);
PdfBox redrawn_media_box(const FormRedraw& redraw);

// A word of an invisible text layer: its bytes in WinAnsi, and the matrix that places text of
// size 1 on the page (scaled to the word's width and height, at its baseline).
struct InvisibleWord {
    std::string win_ansi;
    PdfMatrix placement;
};
// Adds the words to the page as text readers neither show nor print (render mode 3) but search,
// select and copy, in standard Helvetica, in an extra content stream after the page's own
// content and before anything lay_page_over lays over it later.
void add_invisible_text(PdfDocument& doc, int page_0based, const std::vector<InvisibleWord>& words);

}  // namespace platform
