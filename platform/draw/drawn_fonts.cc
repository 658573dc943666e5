/*
 * Gives each distinct combination of glyph, width and text a character id within its face, and
 * turns a list of such ids into the parts of a PDF font. Documents sharing one DrawnFonts share
 * its numbering, and a mutex guards the lists so that several threads can draw at once. Ids start
 * at 1 and index the face's list at id - 1; entries are appended and not removed, so an id keeps
 * its meaning. font_program works on a copy of that list, with no lock held, and produces widths,
 * text mapping, metrics and, when asked, a subset with its glyph map.
 */
#include "platform/draw/drawn_fonts.h"

#include <hb.h>

#include <atomic>
#include <random>
#include <stdexcept>

#include "platform/draw/font_subset.h"

namespace platform {

namespace {

// A number no other set of this process, nor a document drawn by another process, is likely to
// hold: a font is only ever merged into the set that drew it.
std::uint64_t new_set_id() {
    // The atomic counter gives each call its own multiple to add to the process's random base.
    // Setting the lowest bit keeps the id from being 0.
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t base = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    // Kept below 2^52, so that the id is a whole number in every PDF reader.
    return ((base + 0x9E3779B97F4A7C15ull * ++counter) >> 12) | 1;
}

// Expects ids between 1 and cids.size(). Character id 5 standing for "A" becomes the line <0005>
// <0041>.
std::string to_unicode_cmap(const std::vector<DrawnCid>& cids,
                            const std::vector<std::uint16_t>& used) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Ids without text are left out first, because each block states its entry count before its
    // entries. With 250 mapped ids the blocks hold 100, 100 and 50.
    std::vector<std::uint16_t> mapped;
    for (std::uint16_t cid : used) {
        if (!cids[cid - 1u].text.empty()) mapped.push_back(cid);
    }
    // At most 100 entries to a block.
    for (std::size_t first = 0; first < mapped.size(); first += 100) {
        const std::size_t last = std::min(mapped.size(), first + 100);
        cmap += std::to_string(last - first) + " beginbfchar\n";
        for (std::size_t i = first; i < last; ++i) {
            cmap += '<';
            append_hex(cmap, mapped[i], 4);
            cmap += "> <";
            append_utf16_hex(cmap, cids[mapped[i] - 1u].text);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

}  // namespace

DrawnFonts::DrawnFonts() : id_(new_set_id()) {}

// One lock covers both the search and the insertion, so two threads asking for the same new glyph
// get one id. Text is part of the key because ToUnicode gives an id a single text: one glyph
// standing for two different texts needs two ids.
std::uint16_t DrawnFonts::cid_for(FontFace face, std::uint32_t glyph_id, int width,
                                  const std::u32string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    Face& drawn = faces_[face];
    auto key = std::make_tuple(glyph_id, width, text);
    auto found = drawn.cid_of.find(key);
    if (found != drawn.cid_of.end()) return found->second;
    // Checked after the search, so glyphs numbered earlier are still served while the set is
    // closed.
    if (closed_) {
        throw std::logic_error("a glyph drawn on a worker thread was not numbered beforehand");
    }
    // The last id given is 65534, which fits in 16 bits; the next new glyph throws before anything
    // is stored.
    if (drawn.cids.size() >= 0xFFFE) {
        throw std::length_error("the page texts hold too many different characters for one font");
    }
    drawn.cids.push_back({glyph_id, width, text});
    // Taken after the append, so the size is the new id: the first entry, at index 0, gets id 1.
    const auto cid = static_cast<std::uint16_t>(drawn.cids.size());
    drawn.cid_of.emplace(std::move(key), cid);
    return cid;
}

// A flag and not a count: a single open_to_new_glyphs ends the closure however often this was
// called.
void DrawnFonts::close_to_new_glyphs() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
}

void DrawnFonts::open_to_new_glyphs() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
}

std::vector<DrawnCid> DrawnFonts::cids(FontFace face) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looks the face up without creating it, so a face nothing was drawn in gives an empty list.
    auto found = faces_.find(face);
    return found == faces_.end() ? std::vector<DrawnCid>{} : found->second.cids;
}

std::size_t DrawnFonts::cid_count(FontFace face) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = faces_.find(face);
    return found == faces_.end() ? 0 : found->second.cids.size();
}

FontProgram font_program(FontFace face, const std::vector<DrawnCid>& cids,
                         const std::set<std::uint16_t>* used, FontFile file) {
    std::vector<std::uint16_t> ids;
    // A std::set iterates in rising order and the other branch counts up, so ids is sorted either
    // way; the width runs and the map size below depend on that. Ids outside 1 to cids.size() are
    // dropped, which keeps each cids[cid - 1u] in range.
    if (used != nullptr) {
        for (std::uint16_t cid : *used) {
            if (cid >= 1 && cid <= cids.size()) ids.push_back(cid);
        }
    } else {
        for (std::size_t k = 0; k < cids.size(); ++k)
            ids.push_back(static_cast<std::uint16_t>(k + 1));
    }
    FontProgram program;
    for (std::uint16_t cid : ids) program.widths.emplace_back(cid, cids[cid - 1u].width);
    program.to_unicode = to_unicode_cmap(cids, ids);
    program.metrics = face_metrics(face);
    if (face == FontFace::liberation_sans || face == FontFace::liberation_sans_bold ||
        face == FontFace::liberation_sans_italic) {
        // Helvetica's ascender, descender and capital height (its metrics files, all three
        // styles): readers take a text's extent from them, which so stays what it was when the
        // texts were drawn in Helvetica itself.
        program.metrics.ascent = 718;
        program.metrics.descent = -207;
        program.metrics.cap_height = 718;
    }
    program.italic_angle = face == FontFace::liberation_sans_italic ? -12 : 0;
    program.stem_v =
        face == FontFace::sans_bold || face == FontFace::liberation_sans_bold ? 120 : 80;
    if (file == FontFile::none) {
        program.base_font = face_postscript_name(face);
        return program;
    }

    std::set<std::uint32_t> glyph_ids;
    std::set<char32_t> characters;
    for (std::uint16_t cid : ids) {
        const DrawnCid& drawn = cids[cid - 1u];
        glyph_ids.insert(drawn.glyph_id);
        hb_codepoint_t nominal = 0;
        // A character is passed on only if the font's own character map leads from it to this very
        // glyph. A ligature standing for "fi" has two characters and a shaped variant differs from
        // the nominal glyph; both reach the subset through glyph_ids alone.
        if (drawn.text.size() == 1 &&
            hb_font_get_nominal_glyph(font_handle(face), drawn.text[0], &nominal) &&
            nominal == drawn.glyph_id) {
            characters.insert(drawn.text[0]);
        }
    }
    FontSubset subset = subset_face(face, glyph_ids, characters);

    program.base_font = subset_tag(face, glyph_ids) + "+" + face_postscript_name(face);
    program.font_file = std::move(subset.file);
    // Character id 0, and any not listed, draws the missing-glyph box.
    const std::size_t map_size = ids.empty() ? 1 : ids.back() + 1u;
    // Two bytes for each id from 0 to the highest used, all starting at glyph 0. If 3 is the only
    // id, the map has 8 bytes.
    program.cid_to_gid.assign(2 * map_size, '\0');
    for (std::uint16_t cid : ids) {
        const DrawnCid& drawn = cids[cid - 1u];
        // Translates the face's glyph id into the subset's. If id 3 maps to glyph 258 (0x0102),
        // byte 6 becomes 0x01 and byte 7 becomes 0x02.
        const std::uint32_t id = subset.glyph_ids.at(drawn.glyph_id);
        program.cid_to_gid[2u * cid] = static_cast<char>((id >> 8) & 0xFF);
        program.cid_to_gid[2u * cid + 1] = static_cast<char>(id & 0xFF);
    }
    return program;
}

// Only a full match counts, so a name with a subset tag in front is not recognized. On false, face
// is left as it was.
bool face_from_postscript_name(const std::string& name, FontFace& face) {
    for (FontFace candidate : FONT_FACES) {
        if (name == face_postscript_name(candidate)) {
            face = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace platform
