/*
 * Puts laid-out text on a PDF page through libharu's internal objects and writes the Type0 font
 * dictionaries that text needs. Drawing comes first: it creates an empty font dictionary when a
 * face is first used, numbers glyphs through the shared DrawnFonts and records the ids in the
 * document's own used set. Writing comes after the last drawing, because only then is the used set
 * complete; it fills those same dictionaries, which the pages already refer to. Library failures
 * come back as status codes, while failures in numbering or subsetting are thrown as CanvasError.
 */
#include "platform/draw/canvas_fonts.h"

#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/draw/canvas.h"
#include "platform/draw/font_subset.h"

namespace platform {

namespace {

// tan(12 degrees): the slant of Helvetica-Oblique.
constexpr double OBLIQUE_SLANT = 0.21255656167002213;

// A number as libharu writes its own: at most five decimals, no trailing zeros.
std::string number(double value) {
    // Five decimals always leave a point in the text, so stripping zeros cannot eat into the whole
    // part: 100 becomes "100.00000", then "100.", then "100". A tiny negative such as -0.000001
    // ends as "-0" and is written as "0".
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 5);
    std::string text(buffer, result.ptr);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0" || text.empty()) text = "0";
    return text;
}

// Called once something has already failed. If the document recorded no error, the fallback code
// keeps the caller from returning HPDF_OK for a failure.
HPDF_STATUS doc_error(HPDF_Doc doc) {
    const HPDF_STATUS code = HPDF_GetError(doc);
    return code != HPDF_OK ? code : HPDF_INVALID_OBJECT;
}

// Being in the cross-reference table makes the dictionary an indirect object, which pages and
// other dictionaries can refer to before it has its entries.
HPDF_Dict new_indirect_dict(HPDF_Doc doc) {
    HPDF_Dict dict = HPDF_Dict_New(doc->mmgr);
    if (dict == nullptr || HPDF_Xref_Add(doc->xref, dict) != HPDF_OK) return nullptr;
    return dict;
}

// HPDF_DictStream_New enters the stream in the cross-reference table itself, so no HPDF_Xref_Add
// follows. The length is passed explicitly because the data may hold zero bytes, as the character
// id map does.
HPDF_Dict new_stream(HPDF_Doc doc, const std::string& data) {
    HPDF_Dict stream = HPDF_DictStream_New(doc->mmgr, doc->xref);
    if (stream == nullptr) return nullptr;
    stream->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    if (HPDF_Stream_Write(stream->stream, reinterpret_cast<const HPDF_BYTE*>(data.data()),
                          static_cast<HPDF_UINT>(data.size())) != HPDF_OK) {
        return nullptr;
    }
    return stream;
}

// Builds the descriptor, widths, descendant font and ToUnicode stream, then ties them to
// font.font. Statuses are added up in ret, which stays HPDF_OK only if each step succeeded; the
// sum is no error code in itself, so the end asks doc_error for one. Null objects return at once,
// since later steps would use them.
HPDF_STATUS write_font(DocumentFont& font, FontFace face, const DrawnFonts& drawn,
                       FontFile font_file, HPDF_Doc doc) {
    FontProgram program;
    try {
        program = font_program(face, drawn.cids(face), &font.used, font_file);
    } catch (const std::runtime_error& e) {
        throw CanvasError(std::string("drawing: ") + e.what());
    }
    const std::string& base_font = program.base_font;
    const FaceMetrics& metrics = program.metrics;
    HPDF_MMgr mmgr = doc->mmgr;
    HPDF_STATUS ret = HPDF_OK;

    HPDF_Dict descriptor = new_indirect_dict(doc);
    if (descriptor == nullptr) return doc_error(doc);
    ret += HPDF_Dict_AddName(descriptor, "Type", "FontDescriptor");
    ret += HPDF_Dict_AddName(descriptor, "FontName", base_font.c_str());
    // Symbolic: the glyphs are reached by id, not through a standard character set.
    ret += HPDF_Dict_AddNumber(descriptor, "Flags", 4);
    HPDF_Array bbox = HPDF_Array_New(mmgr);
    if (bbox == nullptr) return doc_error(doc);
    for (int value : metrics.bbox) ret += HPDF_Array_AddNumber(bbox, value);
    ret += HPDF_Dict_Add(descriptor, "FontBBox", bbox);
    ret += HPDF_Dict_AddNumber(descriptor, "ItalicAngle", program.italic_angle);
    ret += HPDF_Dict_AddNumber(descriptor, "Ascent", metrics.ascent);
    ret += HPDF_Dict_AddNumber(descriptor, "Descent", metrics.descent);
    ret += HPDF_Dict_AddNumber(descriptor, "CapHeight", metrics.cap_height);
    ret += HPDF_Dict_AddNumber(descriptor, "StemV", program.stem_v);
    // Length1 is the size of the font program before compression, so it comes from the string and
    // not from the stream. With FontFile::none the descriptor names the face but carries no file.
    if (font_file == FontFile::subset) {
        HPDF_Dict file = new_stream(doc, program.font_file);
        if (file == nullptr) return doc_error(doc);
        ret +=
            HPDF_Dict_AddNumber(file, "Length1", static_cast<HPDF_INT32>(program.font_file.size()));
        ret += HPDF_Dict_Add(descriptor, "FontFile2", file);
    }
    // One run of widths for each stretch of consecutive character ids.
    HPDF_Array w = HPDF_Array_New(mmgr);
    if (w == nullptr) return doc_error(doc);
    HPDF_Array run = nullptr;
    // No character id is -1, so the first width always opens a run and run is set before it is
    // used. Widths (3, 600), (4, 550), (7, 610) give [3 [600 550] 7 [610]]: id 4 continues the
    // run, id 7 differs from the expected 5 and starts another. This relies on the ids rising.
    int next_cid = -1;
    for (const auto& [cid, width] : program.widths) {
        if (cid != next_cid) {
            ret += HPDF_Array_AddNumber(w, cid);
            run = HPDF_Array_New(mmgr);
            if (run == nullptr) return doc_error(doc);
            ret += HPDF_Array_Add(w, run);
        }
        ret += HPDF_Array_AddNumber(run, width);
        next_cid = cid + 1;
    }

    HPDF_Dict descendant = new_indirect_dict(doc);
    if (descendant == nullptr) return doc_error(doc);
    ret += HPDF_Dict_AddName(descendant, "Type", "Font");
    ret += HPDF_Dict_AddName(descendant, "Subtype", "CIDFontType2");
    ret += HPDF_Dict_AddName(descendant, "BaseFont", base_font.c_str());
    HPDF_Dict system_info = HPDF_Dict_New(mmgr);
    if (system_info == nullptr) return doc_error(doc);
    ret += HPDF_Dict_Add(system_info, "Registry", HPDF_String_New(mmgr, "Adobe", nullptr));
    ret += HPDF_Dict_Add(system_info, "Ordering", HPDF_String_New(mmgr, "Identity", nullptr));
    ret += HPDF_Dict_AddNumber(system_info, "Supplement", 0);
    ret += HPDF_Dict_Add(descendant, "CIDSystemInfo", system_info);
    ret += HPDF_Dict_Add(descendant, "FontDescriptor", descriptor);
    ret += HPDF_Dict_Add(descendant, "W", w);
    // The subset has glyph numbers of its own, so the character ids need this map to reach them.
    // Without an embedded file there is nothing to map to.
    if (font_file == FontFile::subset) {
        HPDF_Dict cid_to_gid_map = new_stream(doc, program.cid_to_gid);
        if (cid_to_gid_map == nullptr) return doc_error(doc);
        ret += HPDF_Dict_Add(descendant, "CIDToGIDMap", cid_to_gid_map);
    }

    HPDF_Dict to_unicode = new_stream(doc, program.to_unicode);
    if (to_unicode == nullptr) return doc_error(doc);

    // The dictionary has been empty since draw_laid_out_text created it; filling it in place keeps
    // the pages' references valid.
    ret += HPDF_Dict_AddName(font.font, "Type", "Font");
    ret += HPDF_Dict_AddName(font.font, "Subtype", "Type0");
    ret += HPDF_Dict_AddName(font.font, "BaseFont", base_font.c_str());
    ret += HPDF_Dict_AddName(font.font, "Encoding", "Identity-H");
    HPDF_Array descendants = HPDF_Array_New(mmgr);
    if (descendants == nullptr) return doc_error(doc);
    ret += HPDF_Array_Add(descendants, descendant);
    ret += HPDF_Dict_Add(font.font, "DescendantFonts", descendants);
    ret += HPDF_Dict_Add(font.font, "ToUnicode", to_unicode);
    // The id stays below 2^52, at most 13 hexadecimal digits, so it fits with its terminator.
    char set_id[24];
    std::snprintf(set_id, sizeof set_id, "%llx", static_cast<unsigned long long>(drawn.id()));
    ret += HPDF_Dict_Add(font.font, "DrawnFontSet", HPDF_String_New(mmgr, set_id, nullptr));
    return ret == HPDF_OK ? HPDF_OK : doc_error(doc);
}

// Only the length_error of a full face becomes a CanvasError. The logic_error of a set closed to
// new glyphs passes through unchanged.
std::uint16_t cid_of(DrawnFonts& drawn, const GlyphRun& run, const PlacedGlyph& glyph) {
    try {
        return drawn.cid_for(run.face, glyph.glyph_id, glyph.advance, glyph.text);
    } catch (const std::length_error& e) {
        throw CanvasError(std::string("drawing: ") + e.what());
    }
}

}  // namespace

// The returned ids are dropped; what counts is that drawn now holds them, so drawing the same
// layout later finds them even while the set is closed. No document's used set changes here.
void number_laid_out_glyphs(DrawnFonts& drawn, const TextLayout& layout) {
    for (const GlyphRun& run : layout.runs) {
        for (const PlacedGlyph& glyph : run.glyphs) cid_of(drawn, run, glyph);
    }
}

// The operators are gathered in one string and written at the end, so an earlier failure leaves
// the page's content stream untouched, though glyphs may already be numbered. The q and Q pair
// keeps the font and size set here from reaching later content.
HPDF_STATUS draw_laid_out_text(DocumentFonts& fonts, DrawnFonts& drawn, HPDF_Doc doc,
                               HPDF_Page page, const TextLayout& layout, const std::u32string& text,
                               float size, float x, float y, bool slanted) {
    std::string content = "q\n";
    if (layout.needs_actual_text) {
        // Readers extract this text in place of the glyphs' own.
        content += "/Span <</ActualText <FEFF";
        append_utf16_hex(content, text);
        content += ">>> BDC\n";
    }
    // The text matrix is 1 0 s 1 x y: a point h above the baseline moves right by s times h, so at
    // the oblique slant a point 10 units up shifts by about 2.13. Upright text has s = 0.
    content += "BT\n1 0 " + number(slanted ? OBLIQUE_SLANT : 0) + " 1 " + number(x) + " " +
               number(y) + " Tm\n";
    for (const GlyphRun& run : layout.runs) {
        DocumentFont& font = fonts[static_cast<std::size_t>(run.face)];
        // A non-null dictionary also marks the face as used by this document; write_document_fonts
        // skips the others.
        if (font.font == nullptr) {
            font.font = new_indirect_dict(doc);
            if (font.font == nullptr) return doc_error(doc);
        }
        // This also enters the font in the page's resources, where the name in the Tf operator is
        // looked up.
        const char* name = HPDF_Page_GetLocalFontName(page, reinterpret_cast<HPDF_Font>(font.font));
        if (name == nullptr) return doc_error(doc);
        content += "/" + std::string(name) + " " + number(size) + " Tf\n";
        append_shown_glyphs(
            content, run, size,
            [&](const PlacedGlyph& glyph) {
                const std::uint16_t cid = cid_of(drawn, run, glyph);
                // The shared set may hold glyphs of other documents, so this document's own ids
                // are kept apart for its subset.
                font.used.insert(cid);
                return cid;
            },
            number);
    }
    content += "ET\n";
    // Closes the marked content under the same condition that opened it, and inside the q and Q
    // pair, so the operators nest properly.
    if (layout.needs_actual_text) content += "EMC\n";
    content += "Q\n";
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    if (HPDF_Stream_WriteStr(attr->stream, content.c_str()) != HPDF_OK) return doc_error(doc);
    return HPDF_OK;
}

HPDF_STATUS write_document_fonts(DocumentFonts& fonts, const DrawnFonts& drawn, FontFile file,
                                 HPDF_Doc doc) {
    // Stops at the first face that fails, leaving the remaining dictionaries unfilled.
    for (FontFace face : FONT_FACES) {
        DocumentFont& font = fonts[static_cast<std::size_t>(face)];
        if (font.font == nullptr) continue;
        const HPDF_STATUS status = write_font(font, face, drawn, file, doc);
        if (status != HPDF_OK) return status;
    }
    return HPDF_OK;
}

}  // namespace platform
