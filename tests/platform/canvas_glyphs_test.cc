// A canvas that only numbers glyphs, and a set of glyphs closed to new ones: how pages drawn on
// several threads get the numbers they would get drawn one after another.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/draw/canvas.h"
#include "platform/draw/drawn_fonts.h"

namespace {

using platform::Canvas;
using platform::DrawnFonts;
using platform::Font;

struct Line {
    std::string text;
    Font font;
};

// Texts of every face: the standard fonts' (in Liberation Sans), DejaVu Sans and its bold (Greek,
// Cyrillic, Hebrew, Arabic joined and right to left), the fallback font's Chinese and Korean, and
// Devanagari conjuncts.
const std::vector<Line> LINES = {
    {"Annexure A 12", Font::helvetica},
    {"Gr\u00FC\u00DFe aus K\u00F6ln", Font::helvetica_bold},
    {"caf\u00E9 \u2013 na\u00EFve", Font::helvetica_oblique},
    {"\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7", Font::helvetica_oblique},
    {"\u0414\u043E\u0433\u043E\u0432\u043E\u0440", Font::helvetica_bold},
    {"\u05D7\u05D5\u05D6\u05D4 \u05E9\u05DB\u05D9\u05E8\u05D5\u05EA", Font::helvetica},
    {"\u0639\u0642\u062F \u0627\u0644\u0625\u064A\u062C\u0627\u0631", Font::helvetica},
    {"\u5408\u540C\u534F\u8BAE\u4E66 \uC784\uB300\uCC28", Font::helvetica},
    {"\u0905\u0928\u0941\u092C\u0902\u0927 \u0915\u094D\u0937", Font::helvetica},
};

void draw_lines(Canvas& canvas) {
    canvas.begin_page(600, 800);
    double y = 700;
    for (const Line& line : LINES) {
        canvas.set_font(line.font, 12);
        canvas.draw_text(50, y, line.text, platform::Align::left,
                         platform::text_fonts_for(line.text));
        canvas.set_line_width(0.5);
        canvas.draw_line(50, y - 3, 300, y - 3);
        y -= 20;
    }
}

TEST(CanvasGlyphsOnly, NumbersTheGlyphsAsDrawingDoesAndTheClosedSetHoldsThem) {
    auto drawn = std::make_shared<DrawnFonts>();
    Canvas real(drawn, Canvas::FontFiles::left_to_bundle);
    draw_lines(real);
    EXPECT_FALSE(real.finish_to_memory().empty());

    auto numbered = std::make_shared<DrawnFonts>();
    Canvas glyphs = Canvas::glyphs_only(numbered);
    draw_lines(glyphs);
    EXPECT_EQ(glyphs.page_count(), 1);
    EXPECT_TRUE(glyphs.finish_to_memory().empty());

    std::size_t faces_used = 0;
    for (platform::FontFace face : platform::FONT_FACES) {
        const std::vector<platform::DrawnCid> expected = drawn->cids(face);
        const std::vector<platform::DrawnCid> got = numbered->cids(face);
        ASSERT_EQ(got.size(), expected.size()) << platform::face_postscript_name(face);
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].glyph_id, expected[k].glyph_id) << k;
            EXPECT_EQ(got[k].width, expected[k].width) << k;
            EXPECT_EQ(got[k].text, expected[k].text) << k;
        }
        if (!got.empty()) ++faces_used;
    }
    EXPECT_EQ(faces_used, platform::FONT_FACES.size());

    // Closed to new glyphs, the set lets the same texts be drawn for real, and no other.
    {
        const platform::NoNewGlyphs closed(*numbered);
        Canvas again(numbered, Canvas::FontFiles::left_to_bundle);
        draw_lines(again);
        EXPECT_FALSE(again.finish_to_memory().empty());
        Canvas other(numbered, Canvas::FontFiles::left_to_bundle);
        other.begin_page(600, 800);
        other.set_font(Font::helvetica, 12);
        EXPECT_THROW(other.draw_text(50, 50, "Zebra"), std::logic_error);
    }
    // Open again once the drawing is done.
    Canvas later(numbered, Canvas::FontFiles::left_to_bundle);
    later.begin_page(600, 800);
    later.set_font(Font::helvetica, 12);
    EXPECT_NO_THROW(later.draw_text(50, 50, "Zebra"));
}

}  // namespace
