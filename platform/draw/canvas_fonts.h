// The built-in fonts inside a canvas's document: text drawn with them, and their font
// objects. Included only by the canvas (platform/draw/canvas.cc).
#pragma once

#include <hpdf.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "platform/draw/drawn_fonts.h"
#include "platform/draw/text_layout.h"

namespace platform {

// One face as a document uses it: a composite (Type0) font whose character ids are those of the
// document's DrawnFonts, each one glyph with one width and one text. The document's own font holds
// only the glyphs the document drew; it names its set (the /DrawnFontSet entry, the set's id in
// hexadecimal), so that a bundle holding the documents of one set can have one font of the face
// serve them all.
struct DocumentFont {
    HPDF_Dict font = nullptr;      // the font dictionary; filled in when the document is finished
    std::set<std::uint16_t> used;  // the character ids the document drew
};

using DocumentFonts = std::array<DocumentFont, FONT_FACES.size()>;

// Draws layout, the layout of text, with its left end at (x, y) on page in size points, slanted
// when slanted (the oblique style). Returns the library's status; throws CanvasError when the
// set has used up a font's character ids.
HPDF_STATUS draw_laid_out_text(DocumentFonts& fonts, DrawnFonts& drawn, HPDF_Doc doc,
                               HPDF_Page page, const TextLayout& layout, const std::u32string& text,
                               float size, float x, float y, bool slanted);

// Numbers in drawn the glyphs of layout in the order draw_laid_out_text numbers them, drawing
// nothing. Throws CanvasError when the set has used up a font's character ids.
void number_laid_out_glyphs(DrawnFonts& drawn, const TextLayout& layout);

// Writes the fonts the document used, each as a subset of its face (or, with FontFile::none, as a
// stand-in naming the face), before the document is saved. Throws CanvasError when a subset
// cannot be made.
HPDF_STATUS write_document_fonts(DocumentFonts& fonts, const DrawnFonts& drawn, FontFile file,
                                 HPDF_Doc doc);

}  // namespace platform
