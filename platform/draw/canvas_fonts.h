// The built-in Unicode fonts inside a canvas's document: text drawn with them, and their font
// objects. Included only by the canvas (platform/draw/canvas.cc).
#pragma once

#include <hpdf.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/draw/text_layout.h"

namespace platform {

// One face as a document uses it: a composite (Type0) font whose character ids each stand for one
// glyph with one width and one text, so that every glyph extracts as the characters it shows.
struct DocumentFont {
    struct Cid {
        std::uint32_t glyph_id = 0;
        int width = 0;  // thousandths of the size
        std::u32string text;
    };
    HPDF_Dict font = nullptr;  // the font dictionary; filled in when the document is finished
    std::vector<Cid> cids;     // character id k + 1 is cids[k]
    std::map<std::tuple<std::uint32_t, int, std::u32string>, std::uint16_t> cid_of;
};

using DocumentFonts = std::array<DocumentFont, FONT_FACES.size()>;

// Draws layout, the layout of text, with its left end at (x, y) on page in size points, slanted
// when slanted (the oblique style). Returns the library's status; throws CanvasError when the
// document has used up a font's character ids.
HPDF_STATUS draw_laid_out_text(DocumentFonts& fonts, HPDF_Doc doc, HPDF_Page page,
                               const TextLayout& layout, const std::u32string& text, float size,
                               float x, float y, bool slanted);

// Writes the fonts the document used, each as a subset of its face, before the document is saved.
// Throws CanvasError when a subset cannot be made.
HPDF_STATUS write_document_fonts(DocumentFonts& fonts, HPDF_Doc doc);

}  // namespace platform
