#include "platform/draw/canvas_fonts.h"

#include <hb.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>

#include "platform/draw/canvas.h"
#include "platform/draw/font_subset.h"

namespace platform {

namespace {

// tan(12 degrees): the slant of Helvetica-Oblique.
constexpr double OBLIQUE_SLANT = 0.21255656167002213;

// A number as libharu writes its own: at most five decimals, no trailing zeros.
std::string number(double value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 5);
    std::string text(buffer, result.ptr);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0" || text.empty()) text = "0";
    return text;
}

void append_hex(std::string& out, unsigned value, int digits) {
    static const char* const HEX = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(HEX[(value >> shift) & 0xF]);
}

// UTF-16BE, as hexadecimal digits.
void append_utf16_hex(std::string& out, const std::u32string& text) {
    for (char32_t c : text) {
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            append_hex(out, 0xD800 + (v >> 10), 4);
            append_hex(out, 0xDC00 + (v & 0x3FF), 4);
        } else {
            append_hex(out, c, 4);
        }
    }
}

std::uint16_t cid_for(DocumentFont& font, const PlacedGlyph& glyph) {
    auto key = std::make_tuple(glyph.glyph_id, glyph.advance, glyph.text);
    auto found = font.cid_of.find(key);
    if (found != font.cid_of.end()) return found->second;
    if (font.cids.size() >= 0xFFFE) {
        throw CanvasError(
            "drawing: the page texts hold too many different characters for one font");
    }
    font.cids.push_back({glyph.glyph_id, glyph.advance, glyph.text});
    const auto cid = static_cast<std::uint16_t>(font.cids.size());
    font.cid_of.emplace(std::move(key), cid);
    return cid;
}

HPDF_STATUS doc_error(HPDF_Doc doc) {
    const HPDF_STATUS code = HPDF_GetError(doc);
    return code != HPDF_OK ? code : HPDF_INVALID_OBJECT;
}

// Six capital letters naming the subset, the same for the same glyphs.
std::string subset_tag(FontFace face, const std::set<std::uint32_t>& glyph_ids) {
    std::uint64_t hash = 1469598103934665603ull ^ static_cast<std::uint64_t>(face);
    for (std::uint32_t id : glyph_ids) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (id >> shift) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag.push_back(static_cast<char>('A' + hash % 26));
        hash /= 26;
    }
    return tag;
}

HPDF_Dict new_indirect_dict(HPDF_Doc doc) {
    HPDF_Dict dict = HPDF_Dict_New(doc->mmgr);
    if (dict == nullptr || HPDF_Xref_Add(doc->xref, dict) != HPDF_OK) return nullptr;
    return dict;
}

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

std::string to_unicode_cmap(const DocumentFont& font) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::size_t> mapped;
    for (std::size_t k = 0; k < font.cids.size(); ++k) {
        if (!font.cids[k].text.empty()) mapped.push_back(k);
    }
    // At most 100 entries to a block.
    for (std::size_t first = 0; first < mapped.size(); first += 100) {
        const std::size_t last = std::min(mapped.size(), first + 100);
        cmap += std::to_string(last - first) + " beginbfchar\n";
        for (std::size_t i = first; i < last; ++i) {
            cmap += '<';
            append_hex(cmap, static_cast<unsigned>(mapped[i] + 1), 4);
            cmap += "> <";
            append_utf16_hex(cmap, font.cids[mapped[i]].text);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

HPDF_STATUS write_font(DocumentFont& font, FontFace face, HPDF_Doc doc) {
    std::set<std::uint32_t> glyph_ids;
    std::set<char32_t> characters;
    for (const DocumentFont::Cid& cid : font.cids) {
        glyph_ids.insert(cid.glyph_id);
        hb_codepoint_t nominal = 0;
        if (cid.text.size() == 1 &&
            hb_font_get_nominal_glyph(font_handle(face), cid.text[0], &nominal) &&
            nominal == cid.glyph_id) {
            characters.insert(cid.text[0]);
        }
    }
    FontSubset subset;
    try {
        subset = subset_face(face, glyph_ids, characters);
    } catch (const std::runtime_error& e) {
        throw CanvasError(std::string("drawing: ") + e.what());
    }
    const std::string base_font = subset_tag(face, glyph_ids) + "+" + face_postscript_name(face);
    const FaceMetrics& metrics = face_metrics(face);
    HPDF_MMgr mmgr = doc->mmgr;
    HPDF_STATUS ret = HPDF_OK;

    HPDF_Dict file = new_stream(doc, subset.file);
    if (file == nullptr) return doc_error(doc);
    ret += HPDF_Dict_AddNumber(file, "Length1", static_cast<HPDF_INT32>(subset.file.size()));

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
    ret += HPDF_Dict_AddNumber(descriptor, "ItalicAngle", 0);
    ret += HPDF_Dict_AddNumber(descriptor, "Ascent", metrics.ascent);
    ret += HPDF_Dict_AddNumber(descriptor, "Descent", metrics.descent);
    ret += HPDF_Dict_AddNumber(descriptor, "CapHeight", metrics.cap_height);
    ret += HPDF_Dict_AddNumber(descriptor, "StemV", face == FontFace::sans_bold ? 120 : 80);
    ret += HPDF_Dict_Add(descriptor, "FontFile2", file);

    // Character id k + 1 draws the subset's glyph of font.cids[k]; id 0 the missing-glyph box.
    std::string cid_to_gid(2 * (font.cids.size() + 1), '\0');
    HPDF_Array widths = HPDF_Array_New(mmgr);
    if (widths == nullptr) return doc_error(doc);
    for (std::size_t k = 0; k < font.cids.size(); ++k) {
        const std::uint32_t id = subset.glyph_ids.at(font.cids[k].glyph_id);
        cid_to_gid[2 * (k + 1)] = static_cast<char>((id >> 8) & 0xFF);
        cid_to_gid[2 * (k + 1) + 1] = static_cast<char>(id & 0xFF);
        ret += HPDF_Array_AddNumber(widths, font.cids[k].width);
    }
    HPDF_Dict cid_to_gid_map = new_stream(doc, cid_to_gid);
    if (cid_to_gid_map == nullptr) return doc_error(doc);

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
    HPDF_Array w = HPDF_Array_New(mmgr);
    if (w == nullptr) return doc_error(doc);
    ret += HPDF_Array_AddNumber(w, 1);
    ret += HPDF_Array_Add(w, widths);
    ret += HPDF_Dict_Add(descendant, "W", w);
    ret += HPDF_Dict_Add(descendant, "CIDToGIDMap", cid_to_gid_map);

    HPDF_Dict to_unicode = new_stream(doc, to_unicode_cmap(font));
    if (to_unicode == nullptr) return doc_error(doc);

    ret += HPDF_Dict_AddName(font.font, "Type", "Font");
    ret += HPDF_Dict_AddName(font.font, "Subtype", "Type0");
    ret += HPDF_Dict_AddName(font.font, "BaseFont", base_font.c_str());
    ret += HPDF_Dict_AddName(font.font, "Encoding", "Identity-H");
    HPDF_Array descendants = HPDF_Array_New(mmgr);
    if (descendants == nullptr) return doc_error(doc);
    ret += HPDF_Array_Add(descendants, descendant);
    ret += HPDF_Dict_Add(font.font, "DescendantFonts", descendants);
    ret += HPDF_Dict_Add(font.font, "ToUnicode", to_unicode);
    return ret == HPDF_OK ? HPDF_OK : doc_error(doc);
}

}  // namespace

HPDF_STATUS draw_laid_out_text(DocumentFonts& fonts, HPDF_Doc doc, HPDF_Page page,
                               const TextLayout& layout, const std::u32string& text, float size,
                               float x, float y, bool slanted) {
    std::string content = "q\n";
    if (layout.needs_actual_text) {
        // Readers extract this text in place of the glyphs' own.
        content += "/Span <</ActualText <FEFF";
        append_utf16_hex(content, text);
        content += ">>> BDC\n";
    }
    content += "BT\n1 0 " + number(slanted ? OBLIQUE_SLANT : 0) + " 1 " + number(x) + " " +
               number(y) + " Tm\n";
    for (const GlyphRun& run : layout.runs) {
        DocumentFont& font = fonts[static_cast<std::size_t>(run.face)];
        if (font.font == nullptr) {
            font.font = new_indirect_dict(doc);
            if (font.font == nullptr) return doc_error(doc);
        }
        const char* name = HPDF_Page_GetLocalFontName(page, reinterpret_cast<HPDF_Font>(font.font));
        if (name == nullptr) return doc_error(doc);
        content += "/" + std::string(name) + " " + number(size) + " Tf\n[";
        bool in_string = false;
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
                content += ' ' + std::to_string(-glyph.x_offset) + ' ';
            }
            if (!in_string) content += '<';
            in_string = true;
            append_hex(content, cid_for(font, glyph), 4);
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
    content += "ET\n";
    if (layout.needs_actual_text) content += "EMC\n";
    content += "Q\n";
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    if (HPDF_Stream_WriteStr(attr->stream, content.c_str()) != HPDF_OK) return doc_error(doc);
    return HPDF_OK;
}

HPDF_STATUS write_document_fonts(DocumentFonts& fonts, HPDF_Doc doc) {
    for (FontFace face : FONT_FACES) {
        DocumentFont& font = fonts[static_cast<std::size_t>(face)];
        if (font.font == nullptr) continue;
        const HPDF_STATUS status = write_font(font, face, doc);
        if (status != HPDF_OK) return status;
    }
    return HPDF_OK;
}

}  // namespace platform
