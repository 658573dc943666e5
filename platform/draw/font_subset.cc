#include "platform/draw/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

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
hb_face_t* subsetting_face(FontFace face) {
    static std::array<std::once_flag, FONT_FACES.size()> once;
    static std::array<hb_face_t*, FONT_FACES.size()> prepared{};
    const auto k = static_cast<std::size_t>(face);
    std::call_once(once[k], [&] {
        const bool liberation = face == FontFace::liberation_sans ||
                                face == FontFace::liberation_sans_bold ||
                                face == FontFace::liberation_sans_italic;
        prepared[k] = liberation ? hb_face_reference(face_handle(face))
                                 : hb_subset_preprocess(face_handle(face));
    });
    return prepared[k];
}

}  // namespace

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

    std::unique_ptr<hb_subset_plan_t, void (*)(hb_subset_plan_t*)> plan(
        hb_subset_plan_create_or_fail(subsetting_face(face), input.get()), hb_subset_plan_destroy);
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

}  // namespace platform
