// Laying out a text in the built-in Unicode fonts: the bidirectional order (ICU), the face for each
// character, and the glyphs with their positions (HarfBuzz). Included only inside platform/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/draw/font_faces.h"

namespace platform {

// One glyph as drawn. Advance and offsets are in thousandths of the font size, whole numbers, so
// that the width measured and the width a reader draws from the font's widths are the same sum.
struct PlacedGlyph {
    std::uint32_t glyph_id = 0;  // in the face's own font file
    int advance = 0;
    int x_offset = 0;
    int y_offset = 0;
    // The characters this glyph stands for, in reading order; empty for the further glyphs of a
    // character drawn with several.
    std::u32string text;
    // Where in the text laid out the characters this glyph belongs to begin.
    std::size_t cluster = 0;
};

// Glyphs of one face, in drawing order from left to right.
struct GlyphRun {
    FontFace face = FontFace::sans;
    std::vector<PlacedGlyph> glyphs;
};

struct TextLayout {
    std::vector<GlyphRun> runs;  // from left to right
    long long width = 0;         // thousandths of the font size
    // The glyphs do not give back the text one by one in reading order (right-to-left text,
    // characters drawn with several glyphs): the drawing should carry the text itself too.
    bool needs_actual_text = false;
};

// The direction a text is laid out in (its paragraph direction in Unicode's bidirectional
// algorithm): its own, taken from its first strong character, or a given one, such as that of the
// whole text a line was cut from.
enum class TextDirection { own, left_to_right, right_to_left };

// Whether text's own direction is right to left: its first strong character is (ICU's bidi).
bool is_right_to_left(const std::u32string& text);

// Lays out text (code points, already in the form they are drawn in) in DejaVu Sans, or DejaVu Sans
// Bold when bold, with Droid Sans Fallback, then Lohit Devanagari, for the characters those lack,
// in direction. A character no face has is drawn as the face's missing-glyph box.
TextLayout layout_text(const std::u32string& text, bool bold,
                       TextDirection direction = TextDirection::own);

// Appends the operators that show run's glyphs, from "[" to "] TJ": each glyph as the character id
// cid gives it, in four hexadecimal digits, a mark moved by its offsets (the text rise written by
// number), at size.
void append_shown_glyphs(std::string& content, const GlyphRun& run, double size,
                         const std::function<std::uint16_t(const PlacedGlyph&)>& cid,
                         const std::function<std::string(double)>& number);

}  // namespace platform
