// The built-in Unicode fonts (DejaVu Sans, Droid Sans Fallback, Lohit Devanagari) in the looks this
// library draws for form fields: text the field's own font cannot show, as glyphs that extract as
// its characters. Included only inside platform/.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <tuple>
#include <vector>

#include "platform/draw/font_subset.h"
#include "platform/draw/text_layout.h"
#include "platform/pdf/pdf_impl.h"

namespace platform {

// The built-in fonts as one document's field looks use them: per face, one composite font object
// that every look shares, and the glyphs drawn with it.
struct FieldFonts {
    struct Face {
        QPDFObjectHandle font;       // uninitialised until a look draws with the face
        std::vector<CidGlyph> cids;  // character id k + 1 is cids[k]
        std::map<std::tuple<std::uint32_t, int, std::u32string>, std::uint16_t> cid_of;
    };
    std::array<Face, FONT_FACES.size()> faces;
};

// Content that draws layout, the layout of text, with its left end at (x, y) in size points, in
// the colour the operations fill set; the fonts it draws with are put into font_resources (a look's
// /Font dictionary). Throws std::runtime_error when the document has used up a font's character
// ids.
std::string draw_built_in_text(PdfDocument::Impl& impl, FieldFonts& fonts,
                               QPDFObjectHandle font_resources, const TextLayout& layout,
                               const std::u32string& text, double size, double x, double y,
                               const std::string& fill);

// Fills in the font objects the looks drew with, each a subset of its face holding the glyphs
// drawn, before the pages are copied or written. Throws std::runtime_error when a subset cannot be
// made.
void write_field_fonts(PdfDocument::Impl& impl, FieldFonts& fonts);

}  // namespace platform
