/*
 * Turns a text of code points into placed glyphs, and those into PDF text operators. layout_text
 * cuts the text into runs of one direction, ordered from left to right, cuts these into segments
 * of one face, and has HarfBuzz shape each segment; append_shown_glyphs writes one resulting run
 * at a time. Spans, segments and clusters are all indices into the same whole text, which is how a
 * glyph finds its characters again.
 */
#include "platform/draw/text_layout.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "platform/draw/font_subset.h"

namespace platform {

namespace {

// A stretch of the text, begin to end in reading order, of one direction.
struct Span {
    // Code point indices into the whole text, end excluded.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool right_to_left = false;
};

// Embedding, override and isolate controls count too: they can reorder a text that has no
// right-to-left letter.
bool has_right_to_left(const std::u32string& text) {
    return std::any_of(text.begin(), text.end(), [](char32_t c) {
        switch (u_charDirection(static_cast<UChar32>(c))) {
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
            case U_RIGHT_TO_LEFT_EMBEDDING:
            case U_RIGHT_TO_LEFT_OVERRIDE:
            case U_RIGHT_TO_LEFT_ISOLATE:
                return true;
            default:
                return false;
        }
    });
}

// The text as UTF-16 for ICU, with the code point each unit belongs to (and the text's end).
struct Utf16Text {
    icu::UnicodeString units;
    // A character above U+FFFF followed by a Latin letter gives three units and {0, 0, 1, 2}: both
    // surrogates point at code point 0, and the last entry is the text's length.
    std::vector<std::size_t> code_point_of_unit;
};

Utf16Text utf16_of(const std::u32string& text) {
    Utf16Text out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int32_t before = out.units.length();
        out.units.append(static_cast<UChar32>(text[i]));
        for (int32_t k = before; k < out.units.length(); ++k) out.code_point_of_unit.push_back(i);
    }
    // A run that reaches the end of the text looks up the unit one past the last, so this entry
    // must exist.
    out.code_point_of_unit.push_back(text.size());
    return out;
}

using Bidi = std::unique_ptr<UBiDi, void (*)(UBiDi*)>;

// The bidirectional analysis of text at the paragraph level given (UBIDI_DEFAULT_LTR: the text's
// own); null when ICU fails.
Bidi bidi_of(const icu::UnicodeString& units, UBiDiLevel paragraph_level) {
    UErrorCode status = U_ZERO_ERROR;
    Bidi bidi(ubidi_openSized(units.length(), 0, &status), ubidi_close);
    if (U_FAILURE(status) || !bidi) return Bidi(nullptr, ubidi_close);
    // ICU keeps a pointer to the units instead of a copy, so the string must outlive the returned
    // object; both callers declare it before the analysis.
    ubidi_setPara(bidi.get(), units.getBuffer(), units.length(), paragraph_level, nullptr, &status);
    if (U_FAILURE(status)) return Bidi(nullptr, ubidi_close);
    return bidi;
}

// The text's directional runs in the order they stand from left to right (Unicode's bidirectional
// algorithm, in the paragraph direction given).
std::vector<Span> visual_spans(const std::u32string& text, TextDirection direction) {
    const std::vector<Span> whole = {{0, text.size(), false}};
    // Text of no right-to-left character is one run, unless the paragraph runs right to left:
    // then it may still take the right-to-left order of its neutral characters and numbers.
    if (direction != TextDirection::right_to_left && !has_right_to_left(text)) return whole;
    const Utf16Text utf16 = utf16_of(text);
    const UBiDiLevel level = direction == TextDirection::own             ? UBIDI_DEFAULT_LTR
                             : direction == TextDirection::right_to_left ? UBiDiLevel{1}
                                                                         : UBiDiLevel{0};
    Bidi bidi = bidi_of(utf16.units, level);
    // When ICU fails, the text is still laid out, as one left-to-right run.
    if (!bidi) return whole;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = ubidi_countRuns(bidi.get(), &status);
    if (U_FAILURE(status)) return whole;
    std::vector<Span> spans;
    for (int32_t i = 0; i < count; ++i) {
        int32_t start = 0;
        int32_t length = 0;
        const UBiDiDirection run = ubidi_getVisualRun(bidi.get(), i, &start, &length);
        // Start and length count units in reading order even for a right-to-left run; only the
        // sequence of runs is visual. Two Latin letters followed by two Hebrew ones give {0, 2,
        // false}, {2, 4, true} in a left-to-right paragraph and {2, 4, true}, {0, 2, false} in a
        // right-to-left one.
        spans.push_back({utf16.code_point_of_unit[static_cast<std::size_t>(start)],
                         utf16.code_point_of_unit[static_cast<std::size_t>(start + length)],
                         run == UBIDI_RTL});
    }
    return spans;
}

bool has_glyph(FontFace face, char32_t c) {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(font_handle(face), c, &glyph) != 0;
}

// Marks, joiners and variation selectors belong with the character before them.
bool belongs_to_previous(char32_t c) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            break;
    }
    // The joiners U+200C and U+200D are format characters, which the categories above do not
    // include.
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

FontFace face_for(char32_t c, FontFace primary) {
    if (has_glyph(primary, c)) return primary;
    for (FontFace fallback : {FontFace::cjk, FontFace::devanagari}) {
        if (has_glyph(fallback, c)) return fallback;
    }
    return primary;
}

struct Segment {
    std::size_t begin = 0;
    std::size_t end = 0;
    FontFace face = FontFace::sans;
};

// The span cut where the face changes, in reading order.
std::vector<Segment> face_segments(const std::u32string& text, const Span& span, FontFace primary) {
    std::vector<Segment> segments;
    for (std::size_t i = span.begin; i < span.end; ++i) {
        // A mark stays in the face of its base even if that face lacks it: in a segment of its
        // own, HarfBuzz could not place it on the base. A mark that opens the span has no base
        // here and picks a face like any other character.
        const bool follows = !segments.empty() && belongs_to_previous(text[i]);
        const FontFace face = follows ? segments.back().face : face_for(text[i], primary);
        if (segments.empty() || segments.back().face != face) {
            // Four characters of which only the middle two need the cjk face give the segments
            // 0-1, 1-3 and 3-4.
            segments.push_back({i, i + 1, face});
        } else {
            segments.back().end = i + 1;
        }
    }
    return segments;
}

// Shapes one segment and shares its characters out among the glyphs. needs_actual_text is only
// ever set to true here, so one flag can collect the answer over many segments.
GlyphRun shape(const std::u32string& text, const Segment& segment, bool right_to_left,
               bool& needs_actual_text) {
    std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> buffer(hb_buffer_create(),
                                                                hb_buffer_destroy);
    // The whole text goes in as context, so that letters join across the segment's ends.
    hb_buffer_add_utf32(buffer.get(), reinterpret_cast<const std::uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(segment.begin),
                        static_cast<int>(segment.end - segment.begin));
    // Set before the guess, which fills in only what is still unset: the direction must be the one
    // the bidirectional algorithm found, not one derived from the script. For a right-to-left
    // buffer HarfBuzz returns the glyphs already in left-to-right order.
    hb_buffer_set_direction(buffer.get(), right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer.get());
    // No kerning: like the standard fonts' texts, every glyph keeps its own width.
    hb_feature_t no_kerning;
    hb_feature_from_string("-kern", -1, &no_kerning);
    hb_shape(font_handle(segment.face), buffer.get(), &no_kerning, 1);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    // A cluster runs from its first character to the next cluster's.
    std::vector<std::size_t> starts;
    // Clusters are indices into the whole text, not the segment, and descend in right-to-left
    // runs; hence the sort. For a segment 5-9 whose glyphs have the clusters 8, 7, 5, 5, starts
    // becomes 5, 7, 8, and the clusters cover 5-7, 7-8 and 8-9.
    for (unsigned i = 0; i < count; ++i) starts.push_back(infos[i].cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<bool> given(starts.size(), false);

    GlyphRun run;
    run.face = segment.face;
    for (unsigned i = 0; i < count; ++i) {
        PlacedGlyph glyph;
        glyph.glyph_id = infos[i].codepoint;
        glyph.cluster = infos[i].cluster;
        glyph.advance = thousandths_from_units(segment.face, positions[i].x_advance);
        glyph.x_offset = thousandths_from_units(segment.face, positions[i].x_offset);
        glyph.y_offset = thousandths_from_units(segment.face, positions[i].y_offset);
        const auto at = std::lower_bound(starts.begin(), starts.end(), infos[i].cluster);
        const auto k = static_cast<std::size_t>(at - starts.begin());
        // The first glyph of a cluster takes all its characters, so a ligature of two letters
        // carries both and needs nothing more. Further glyphs of the cluster keep an empty text,
        // or the characters would be extracted twice.
        if (!given[k]) {
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : segment.end;
            glyph.text = text.substr(starts[k], end - starts[k]);
            given[k] = true;
        } else {
            needs_actual_text = true;
        }
        run.glyphs.push_back(std::move(glyph));
    }
    return run;
}

}  // namespace

// The first test only saves the analysis for plain text. A Latin word followed by a Hebrew one
// passes it but still gives false, because the paragraph level comes from the first strong
// character. An ICU failure gives false as well.
bool is_right_to_left(const std::u32string& text) {
    if (!has_right_to_left(text)) return false;
    const Utf16Text utf16 = utf16_of(text);
    Bidi bidi = bidi_of(utf16.units, UBIDI_DEFAULT_LTR);
    return bidi && ubidi_getParaLevel(bidi.get()) == 1;
}

TextLayout layout_text(const std::u32string& text, bool bold, TextDirection direction) {
    const FontFace primary = bold ? FontFace::sans_bold : FontFace::sans;
    TextLayout layout;
    for (const Span& span : visual_spans(text, direction)) {
        std::vector<Segment> segments = face_segments(text, span, primary);
        if (span.right_to_left) {
            // Spans come in visual order but their segments in reading order: segments 0-2, 2-5,
            // 5-6 must be drawn as 5-6, 2-5, 0-2. The glyphs within each are already turned round
            // by shape.
            std::reverse(segments.begin(), segments.end());
            layout.needs_actual_text = true;
        }
        for (const Segment& segment : segments) {
            GlyphRun run = shape(text, segment, span.right_to_left, layout.needs_actual_text);
            // Only advances count towards the width; offsets move a glyph without moving the pen.
            for (const PlacedGlyph& glyph : run.glyphs) layout.width += glyph.advance;
            layout.runs.push_back(std::move(run));
        }
    }
    return layout;
}

// With x_offset -250, y_offset 100, size 12 and character id 5, a glyph adds "] TJ", "1.2 Ts", "[
// 250 <0005> -250 ] TJ", "0 Ts" and "[". Rise cannot change inside an array, so the array is
// closed and reopened around it, and the rise is 0 again afterwards.
void append_shown_glyphs(std::string& content, const GlyphRun& run, double size,
                         const std::function<std::uint16_t(const PlacedGlyph&)>& cid,
                         const std::function<std::string(double)>& number) {
    content += '[';
    bool in_string = false;
    // Does nothing outside a string, so it can be called before any break.
    auto close_string = [&]() {
        if (in_string) content += '>';
        in_string = false;
    };
    for (const PlacedGlyph& glyph : run.glyphs) {
        // A mark's offsets from its place: along the line in the array, up by the text rise.
        if (glyph.y_offset != 0) {
            close_string();
            content += "] TJ\n" + number(glyph.y_offset * size / 1000.0) + " Ts\n[";
        }
        if (glyph.x_offset != 0) {
            close_string();
            // Numbers in a TJ array are subtracted from the pen position, so a move to the right
            // is written negative. The opposite number after the glyph brings the pen back,
            // leaving the next glyph where the advances put it.
            content += ' ' + std::to_string(-glyph.x_offset) + ' ';
        }
        // Neighbouring glyphs without offsets share one string: ids 1 and 2 give <00010002>.
        if (!in_string) content += '<';
        in_string = true;
        append_hex(content, cid(glyph), 4);
        if (glyph.x_offset != 0) {
            close_string();
            content += ' ' + std::to_string(glyph.x_offset) + ' ';
        }
        if (glyph.y_offset != 0) {
            close_string();
            content += "] TJ\n0 Ts\n[";
        }
    }
    close_string();
    content += "] TJ\n";
}

}  // namespace platform
