// A font file holding only the glyphs one document draws (HarfBuzz's subsetter). Included only
// inside platform/.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/draw/font_faces.h"

namespace platform {

// value as digits hexadecimal digits (capitals), and text as UTF-16BE in hexadecimal digits: how
// character ids and their texts stand in content streams and ToUnicode maps.
void append_hex(std::string& out, unsigned value, int digits);
void append_utf16_hex(std::string& out, const std::u32string& text);

// Six capital letters naming a subset of face, the same for the same glyphs.
std::string subset_tag(FontFace face, const std::set<std::uint32_t>& glyph_ids);

struct FontSubset {
    std::string file;                                  // a TrueType font file
    std::map<std::uint32_t, std::uint32_t> glyph_ids;  // the face's glyph id -> the subset's
};

// The glyphs glyph_ids of face (the missing-glyph box always among them), without hinting or
// layout tables: a PDF reader draws the glyphs by id. characters are the code points whose glyphs
// the subset's character map keeps. Throws std::runtime_error when the subsetter fails.
FontSubset subset_face(FontFace face, const std::set<std::uint32_t>& glyph_ids,
                       const std::set<char32_t>& characters);

// One character id of a composite font a document draws with: it stands for one glyph of the face,
// with one width and the text it extracts as.
struct CidGlyph {
    std::uint32_t glyph_id = 0;  // in the face's own font file
    int width = 0;               // thousandths of the size
    std::u32string text;         // empty: extracts as nothing
};

// What a composite font (Type0 over a CIDFontType2, Identity-H) of face needs where character id
// k + 1 draws cids[k] and id 0 the missing-glyph box: the subset font file, the font's name with a
// tag naming the subset, the CIDToGIDMap's bytes and the ToUnicode CMap. Throws
// std::runtime_error when the subsetter fails.
struct CidFontFiles {
    std::string font_file;
    std::string base_font;
    std::string cid_to_gid_map;
    std::string to_unicode;
};
CidFontFiles cid_font_files(FontFace face, const std::vector<CidGlyph>& cids);

}  // namespace platform
