/*
 * Draws text into a form field's content with the built-in faces, and builds one composite font
 * per face from the glyphs that text used. The two halves meet in FieldFonts: each drawing call
 * adds its glyphs to the face's list and puts the face's font object, still an empty dictionary,
 * in the look's resources. Writing then fills that same object with the font program, widths and
 * maps for the whole list. So write_field_fonts has to run after the last text is drawn; a glyph
 * added later has a code in the content but no entry in the font.
 */
#include "platform/pdf/pdf_field_fonts.h"

#include <iterator>
#include <stdexcept>

#include "platform/text/text.h"

namespace platform {

namespace {

// Resource names of the faces in a look, in the order of FONT_FACES.
const char* const FACE_RESOURCE_NAMES[] = {
    "/TBSans",           "/TBSansBold",        "/TBCjk", "/TBDevanagari", "/TBLiberation",
    "/TBLiberationBold", "/TBLiberationItalic"};
// Catches a missing or extra name only. The names are indexed by the face's numeric value, so a
// swapped pair would still compile and put a font under another face's name.
static_assert(std::size(FACE_RESOURCE_NAMES) == FONT_FACES.size());

// Returns the glyph's code in the face's font, adding it on first use. A code is its position in
// cids plus one, so the first glyph gets 1 and 0 is never handed out. Advance and text are part of
// the key because a code has one width and one text: the same glyph with another advance gets a
// new code.
std::uint16_t cid_for(FieldFonts::Face& face, const PlacedGlyph& glyph) {
    auto key = std::make_tuple(glyph.glyph_id, glyph.advance, glyph.text);
    auto found = face.cid_of.find(key);
    if (found != face.cid_of.end()) return found->second;
    // Checked before anything is added, so cids and cid_of still agree after the throw. The last
    // code given is 0xFFFE, which fits the 16 bits of the return type.
    if (face.cids.size() >= 0xFFFE) {
        throw std::runtime_error(
            "the form's fields hold too many different characters for one font");
    }
    face.cids.push_back({glyph.glyph_id, glyph.advance, glyph.text});
    const auto cid = static_cast<std::uint16_t>(face.cids.size());
    face.cid_of.emplace(std::move(key), cid);
    return cid;
}

QPDFObjectHandle integer_array(const std::vector<int>& values) {
    std::vector<QPDFObjectHandle> items;
    items.reserve(values.size());
    for (int v : values) items.push_back(QPDFObjectHandle::newInteger(v));
    return QPDFObjectHandle::newArray(items);
}

void write_face(PdfDocument::Impl& impl, FontFace which, FieldFonts::Face& face) {
    const CidFontFiles files = cid_font_files(which, face.cids);
    const FaceMetrics& metrics = face_metrics(which);

    QPDFObjectHandle file = new_stream(impl, files.font_file);
    file.getDict().replaceKey(
        "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(files.font_file.size())));
    QPDFObjectHandle descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", QPDFObjectHandle::newName("/" + files.base_font));
    // Symbolic: the glyphs are reached by id, not through a standard character set.
    descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(4));
    descriptor.replaceKey("/FontBBox", integer_array({metrics.bbox.begin(), metrics.bbox.end()}));
    descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(0));
    descriptor.replaceKey("/Ascent", QPDFObjectHandle::newInteger(metrics.ascent));
    descriptor.replaceKey("/Descent", QPDFObjectHandle::newInteger(metrics.descent));
    descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newInteger(metrics.cap_height));
    descriptor.replaceKey("/StemV",
                          QPDFObjectHandle::newInteger(which == FontFace::sans_bold ? 120 : 80));
    descriptor.replaceKey("/FontFile2", file);

    std::vector<int> widths;
    widths.reserve(face.cids.size());
    for (const CidGlyph& cid : face.cids) widths.push_back(cid.width);
    QPDFObjectHandle descendant = QPDFObjectHandle::newDictionary();
    descendant.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    descendant.replaceKey("/Subtype", QPDFObjectHandle::newName("/CIDFontType2"));
    descendant.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + files.base_font));
    descendant.replaceKey(
        "/CIDSystemInfo",
        QPDFObjectHandle::parse("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
    descendant.replaceKey("/FontDescriptor", impl.qpdf->makeIndirectObject(descriptor));
    // One run of widths starting at code 1, in the order of cids: widths 500, 600 and 250 give [1
    // [500 600 250]]. Reordering cids would give glyphs the wrong widths.
    descendant.replaceKey(
        "/W", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(1), integer_array(widths)}));
    descendant.replaceKey("/CIDToGIDMap", new_stream(impl, files.cid_to_gid_map));

    // The handle refers to the object that the drawn resources already hold, so filling it in
    // place completes them all; a new dictionary here would leave them pointing at an empty one.
    QPDFObjectHandle font = face.font;
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type0"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + files.base_font));
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/Identity-H"));
    font.replaceKey("/DescendantFonts",
                    QPDFObjectHandle::newArray({impl.qpdf->makeIndirectObject(descendant)}));
    font.replaceKey("/ToUnicode", new_stream(impl, files.to_unicode));
}

}  // namespace

std::string draw_built_in_text(PdfDocument::Impl& impl, FieldFonts& fonts,
                               QPDFObjectHandle font_resources, const TextLayout& layout,
                               const std::u32string& text, double size, double x, double y,
                               const std::string& fill) {
    std::string content;
    if (layout.needs_actual_text) {
        // Readers extract this text in place of the glyphs' own.
        content += "/Span << /ActualText " +
                   QPDFObjectHandle::newUnicodeString(utf8_from_utf32(text)).unparse() +
                   " >> BDC\n";
    }
    // The x position follows fill directly, so fill must be empty or end in white space.
    content += "BT\n" + fill + format_number(x) + " " + format_number(y) + " Td\n";
    for (const GlyphRun& run : layout.runs) {
        const auto k = static_cast<std::size_t>(run.face);
        FieldFonts::Face& face = fonts.faces[k];
        // Made once per face and indirect, so that every look using the face shares one font.
        if (!face.font)
            face.font = impl.qpdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
        font_resources.replaceKey(FACE_RESOURCE_NAMES[k], face.font);
        content += std::string(FACE_RESOURCE_NAMES[k]) + " " + format_number(size) + " Tf\n";
        append_shown_glyphs(
            content, run, size, [&](const PlacedGlyph& glyph) { return cid_for(face, glyph); },
            format_number);
    }
    content += "ET\n";
    // Closes the span opened before BT, under the same condition, so that the marks stay paired.
    if (layout.needs_actual_text) content += "EMC\n";
    return content;
}

void write_field_fonts(PdfDocument::Impl& impl, FieldFonts& fonts) {
    for (FontFace which : FONT_FACES) {
        FieldFonts::Face& face = fonts.faces[static_cast<std::size_t>(which)];
        // A face that no run has used has no font object, and nothing is embedded for it.
        if (face.font) write_face(impl, which, face);
    }
}

}  // namespace platform
