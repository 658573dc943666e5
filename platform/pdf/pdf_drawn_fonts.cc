// One font of each face for the pages drawn for a document: the cover sheets, stamps and index
// each come with fonts of their own (platform/draw/canvas_fonts.cc: subsets of their glyphs, or
// stand-ins that only name the face), their glyphs numbered in the document's set; once their
// pages are in the document, one font holding every glyph of the set takes their place.
#include <cstdio>

#include "platform/draw/drawn_fonts.h"
#include "platform/pdf/flate.h"
#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

using SharedFont = PdfDocument::Impl::SharedFont;

std::string set_id_text(const DrawnFonts& fonts) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(fonts.id()));
    return text;
}

// The face a font drawn in the set named set_id was drawn with, from its name after the subset
// tag; nothing for a font of another set or none.
std::optional<FontFace> face_drawn_in(QPDFObjectHandle font, const std::string& set_id) {
    QPDFObjectHandle set = font.getKey("/DrawnFontSet");
    if (!set.isString() || set.getUTF8Value() != set_id) return std::nullopt;
    QPDFObjectHandle base_font = font.getKey("/BaseFont");
    if (!base_font.isName()) return std::nullopt;
    // "/" and, for a subset, its tag and "+" before the face's name.
    const std::string name = base_font.getName();
    const std::size_t plus = name.find('+');
    FontFace face{};
    if (!face_from_postscript_name(name.substr(plus == std::string::npos ? 1 : plus + 1), face)) {
        return std::nullopt;
    }
    return face;
}

SharedFont& shared_font(PdfDocument::Impl& impl, FontFace face) {
    auto [found, added] = impl.shared_fonts.try_emplace(static_cast<int>(face));
    SharedFont& shared = found->second;
    if (!added) return shared;
    QPDF& q = *impl.qpdf;
    shared.font = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    shared.descendant = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    shared.descriptor = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    shared.file = q.newStream();
    shared.cid_to_gid = q.newStream();
    shared.to_unicode = q.newStream();
    return shared;
}

// Each font of fonts (a /Font resource dictionary) drawn in the set named set_id (none when empty)
// is replaced by the shared font of its face; any other font drawn here loses its set's name.
void share_fonts_of(PdfDocument::Impl& impl, QPDFObjectHandle fonts, const std::string& set_id) {
    if (!fonts.isDictionary()) return;
    for (const std::string& key : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(key);
        if (!font.isDictionary() || !font.hasKey("/DrawnFontSet")) continue;
        if (auto face = set_id.empty() ? std::nullopt : face_drawn_in(font, set_id)) {
            fonts.replaceKey(key, shared_font(impl, *face).font);
        } else {
            font.removeKey("/DrawnFontSet");
        }
    }
}

QPDFObjectHandle integer(long long value) { return QPDFObjectHandle::newInteger(value); }
QPDFObjectHandle name(const std::string& value) { return QPDFObjectHandle::newName(value); }

void set_compressed_data(QPDFObjectHandle stream, const std::string& data) {
    stream.replaceStreamData(flate_compress(data), name("/FlateDecode"),
                             QPDFObjectHandle::newNull());
}

// Writes the font's objects afresh from every glyph of the face drawn so far.
void fill_shared_font(SharedFont& shared, FontFace face, const DrawnFonts& drawn) {
    const std::vector<DrawnCid> cids = drawn.cids(face);
    if (cids.size() == shared.cids_written) return;
    const FontProgram program = font_program(face, cids);
    const QPDFObjectHandle base_font = name("/" + program.base_font);

    set_compressed_data(shared.file, program.font_file);
    shared.file.getDict().replaceKey("/Length1",
                                     integer(static_cast<long long>(program.font_file.size())));
    set_compressed_data(shared.cid_to_gid, program.cid_to_gid);
    set_compressed_data(shared.to_unicode, program.to_unicode);

    QPDFObjectHandle descriptor = shared.descriptor;
    descriptor.replaceKey("/Type", name("/FontDescriptor"));
    descriptor.replaceKey("/FontName", base_font);
    // Symbolic: the glyphs are reached by id, not through a standard character set.
    descriptor.replaceKey("/Flags", integer(4));
    QPDFObjectHandle bbox = QPDFObjectHandle::newArray();
    for (int value : program.metrics.bbox) bbox.appendItem(integer(value));
    descriptor.replaceKey("/FontBBox", bbox);
    descriptor.replaceKey("/ItalicAngle", integer(program.italic_angle));
    descriptor.replaceKey("/Ascent", integer(program.metrics.ascent));
    descriptor.replaceKey("/Descent", integer(program.metrics.descent));
    descriptor.replaceKey("/CapHeight", integer(program.metrics.cap_height));
    descriptor.replaceKey("/StemV", integer(program.stem_v));
    descriptor.replaceKey("/FontFile2", shared.file);

    // Every character id of the set is drawn: one run of widths from 1.
    QPDFObjectHandle widths = QPDFObjectHandle::newArray();
    for (const auto& [cid, width] : program.widths) widths.appendItem(integer(width));
    QPDFObjectHandle w = QPDFObjectHandle::newArray();
    w.appendItem(integer(1));
    w.appendItem(widths);

    QPDFObjectHandle system_info = QPDFObjectHandle::newDictionary();
    system_info.replaceKey("/Registry", QPDFObjectHandle::newString("Adobe"));
    system_info.replaceKey("/Ordering", QPDFObjectHandle::newString("Identity"));
    system_info.replaceKey("/Supplement", integer(0));

    QPDFObjectHandle descendant = shared.descendant;
    descendant.replaceKey("/Type", name("/Font"));
    descendant.replaceKey("/Subtype", name("/CIDFontType2"));
    descendant.replaceKey("/BaseFont", base_font);
    descendant.replaceKey("/CIDSystemInfo", system_info);
    descendant.replaceKey("/FontDescriptor", descriptor);
    descendant.replaceKey("/W", w);
    descendant.replaceKey("/CIDToGIDMap", shared.cid_to_gid);

    QPDFObjectHandle font = shared.font;
    font.replaceKey("/Type", name("/Font"));
    font.replaceKey("/Subtype", name("/Type0"));
    font.replaceKey("/BaseFont", base_font);
    font.replaceKey("/Encoding", name("/Identity-H"));
    font.replaceKey("/DescendantFonts",
                    QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{descendant}));
    font.replaceKey("/ToUnicode", shared.to_unicode);
    shared.cids_written = cids.size();
}

}  // namespace

std::shared_ptr<DrawnFonts> drawn_fonts(PdfDocument& doc) {
    auto& impl = doc.impl();
    if (!impl.drawn_fonts) impl.drawn_fonts = std::make_shared<DrawnFonts>();
    return impl.drawn_fonts;
}

void note_drawn_fonts(PdfDocument::Impl& impl, QPDFObjectHandle resources) {
    if (!resources.isDictionary()) return;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) return;
    for (const std::string& key : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(key);
        if (font.isDictionary() && font.hasKey("/DrawnFontSet")) {
            impl.drawn_font_resources.push_back(fonts);
            return;
        }
    }
}

void share_drawn_fonts(PdfDocument::Impl& impl) {
    std::vector<QPDFObjectHandle> noted;
    noted.swap(impl.drawn_font_resources);
    const std::string set_id = impl.drawn_fonts ? set_id_text(*impl.drawn_fonts) : std::string();
    for (QPDFObjectHandle& fonts : noted) share_fonts_of(impl, fonts, set_id);
    if (!impl.drawn_fonts) return;
    for (auto& [face, shared] : impl.shared_fonts) {
        fill_shared_font(shared, static_cast<FontFace>(face), *impl.drawn_fonts);
    }
}

}  // namespace platform
