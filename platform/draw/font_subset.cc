#include "platform/draw/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

// The face with what the subsetter needs worked out once for the process, on its first subset:
// every later subset of it is several times faster (Droid Sans Fallback's 8 ms a cover sheet
// become 1). Liberation Sans is subset a few times a run, one font for the whole bundle: the
// 2.5 MB its three faces would hold prepared are not worth it.
//
// The subsetter keeps a cache in a prepared face (the characters of each cmap subtable) that it
// fills as it goes, without a lock: one subset of a face at a time, under the face's lock. Forms
// are drawn into their pages on the threads that open the inputs, several at once.
struct SubsettingFace {
    hb_face_t* face = nullptr;
    std::mutex* lock = nullptr;
};

SubsettingFace subsetting_face(FontFace face) {
    static std::array<std::once_flag, FONT_FACES.size()> once;
    static std::array<hb_face_t*, FONT_FACES.size()> prepared{};
    static std::array<std::mutex, FONT_FACES.size()> locks;
    const auto k = static_cast<std::size_t>(face);
    std::call_once(once[k], [&] {
        const bool liberation = face == FontFace::liberation_sans ||
                                face == FontFace::liberation_sans_bold ||
                                face == FontFace::liberation_sans_italic;
        prepared[k] = liberation ? hb_face_reference(face_handle(face))
                                 : hb_subset_preprocess(face_handle(face));
    });
    return {prepared[k], &locks[k]};
}

std::string to_unicode_cmap(const std::vector<CidGlyph>& cids) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::size_t> mapped;
    for (std::size_t k = 0; k < cids.size(); ++k) {
        if (!cids[k].text.empty()) mapped.push_back(k);
    }
    // At most 100 entries to a block.
    for (std::size_t first = 0; first < mapped.size(); first += 100) {
        const std::size_t last = std::min(mapped.size(), first + 100);
        cmap += std::to_string(last - first) + " beginbfchar\n";
        for (std::size_t i = first; i < last; ++i) {
            cmap += '<';
            append_hex(cmap, static_cast<unsigned>(mapped[i] + 1), 4);
            cmap += "> <";
            append_utf16_hex(cmap, cids[mapped[i]].text);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

}  // namespace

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

FontSubset subset_face(FontFace face, const std::set<std::uint32_t>& glyph_ids,
                       const std::set<char32_t>& characters) {
    std::unique_ptr<hb_subset_input_t, void (*)(hb_subset_input_t*)> input(
        hb_subset_input_create_or_fail(), hb_subset_input_destroy);
    if (!input) throw std::runtime_error("font subset: out of memory");
    hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
    hb_set_add(glyphs, 0);
    for (std::uint32_t id : glyph_ids) hb_set_add(glyphs, id);
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
    for (char32_t c : characters) hb_set_add(unicodes, c);
    // Readers take glyphs by id and widths from the PDF: substitution and positioning tables would
    // only pull in glyphs never drawn, and hinting and names only add bytes.
    hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t tag :
         {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
          HB_TAG('k', 'e', 'r', 'n'), HB_TAG('n', 'a', 'm', 'e'), HB_TAG('h', 'd', 'm', 'x'),
          HB_TAG('V', 'D', 'M', 'X'), HB_TAG('L', 'T', 'S', 'H'), HB_TAG('g', 'a', 's', 'p'),
          HB_TAG('F', 'F', 'T', 'M'), HB_TAG('M', 'A', 'T', 'H'), HB_TAG('v', 'h', 'e', 'a'),
          HB_TAG('v', 'm', 't', 'x')}) {
        hb_set_add(dropped, tag);
    }
    // The missing-glyph box must keep its outline: it is what an unknown character shows.
    hb_subset_input_set_flags(input.get(),
                              HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);

    const SubsettingFace from = subsetting_face(face);
    std::lock_guard<std::mutex> one_at_a_time(*from.lock);
    std::unique_ptr<hb_subset_plan_t, void (*)(hb_subset_plan_t*)> plan(
        hb_subset_plan_create_or_fail(from.face, input.get()), hb_subset_plan_destroy);
    if (!plan) throw std::runtime_error("font subset: cannot plan the subset");
    FontSubset subset;
    const hb_map_t* old_to_new = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
    for (std::uint32_t id : glyph_ids) {
        const hb_codepoint_t mapped = hb_map_get(old_to_new, id);
        if (mapped == HB_MAP_VALUE_INVALID) {
            throw std::runtime_error("font subset: a glyph was left out of the subset");
        }
        subset.glyph_ids[id] = mapped;
    }
    std::unique_ptr<hb_face_t, void (*)(hb_face_t*)> result(
        hb_subset_plan_execute_or_fail(plan.get()), hb_face_destroy);
    if (!result) throw std::runtime_error("font subset: cannot make the subset");
    std::unique_ptr<hb_blob_t, void (*)(hb_blob_t*)> blob(hb_face_reference_blob(result.get()),
                                                          hb_blob_destroy);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    if (data == nullptr || length == 0) throw std::runtime_error("font subset: empty font file");
    subset.file.assign(data, length);
    return subset;
}

CidFontFiles cid_font_files(FontFace face, const std::vector<CidGlyph>& cids) {
    std::set<std::uint32_t> glyph_ids;
    std::set<char32_t> characters;
    for (const CidGlyph& cid : cids) {
        glyph_ids.insert(cid.glyph_id);
        hb_codepoint_t nominal = 0;
        if (cid.text.size() == 1 &&
            hb_font_get_nominal_glyph(font_handle(face), cid.text[0], &nominal) &&
            nominal == cid.glyph_id) {
            characters.insert(cid.text[0]);
        }
    }
    const FontSubset subset = subset_face(face, glyph_ids, characters);
    CidFontFiles files;
    files.font_file = subset.file;
    files.base_font = subset_tag(face, glyph_ids) + "+" + face_postscript_name(face);
    files.cid_to_gid_map.assign(2 * (cids.size() + 1), '\0');
    for (std::size_t k = 0; k < cids.size(); ++k) {
        const std::uint32_t id = subset.glyph_ids.at(cids[k].glyph_id);
        files.cid_to_gid_map[2 * (k + 1)] = static_cast<char>((id >> 8) & 0xFF);
        files.cid_to_gid_map[2 * (k + 1) + 1] = static_cast<char>(id & 0xFF);
    }
    files.to_unicode = to_unicode_cmap(cids);
    return files;
}

}  // namespace platform
