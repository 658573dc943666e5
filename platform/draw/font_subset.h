// A font file holding only the glyphs one document draws (HarfBuzz's subsetter). Included only
// inside platform/.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/draw/font_faces.h"

namespace platform {

struct FontSubset {
    std::string file;                                  // a TrueType font file
    std::map<std::uint32_t, std::uint32_t> glyph_ids;  // the face's glyph id -> the subset's
};

// The glyphs glyph_ids of face (the missing-glyph box always among them), without hinting or
// layout tables: a PDF reader draws the glyphs by id. characters are the code points whose glyphs
// the subset's character map keeps. Throws std::runtime_error when the subsetter fails.
FontSubset subset_face(FontFace face, const std::set<std::uint32_t>& glyph_ids,
                       const std::set<char32_t>& characters);

}  // namespace platform
