/*
 * Opens the built-in font files with HarfBuzz and answers questions about them: handles, units per
 * em, and metrics in thousandths of the font size. The first request for any face's data opens
 * them all, and the results stay in one static table for the rest of the program. The accessors
 * read from that table, so callers share the same immutable handles.
 */
#include "platform/draw/font_faces.h"

#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

struct OpenFace {
    // Plain pointers without a destructor: copying an OpenFace takes no new HarfBuzz reference.
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    unsigned units_per_em = 1000;
    FaceMetrics metrics;
};

// Big-endian, as font tables are. The casts to unsigned char keep a byte of 0x80 or more from
// turning negative before the shift.
std::uint16_t read_u16(const char* p) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(p[0]) << 8) |
                                      static_cast<unsigned char>(p[1]));
}

OpenFace open_face(FontFace which) {
    const std::string_view file = face_file(which);
    // HarfBuzz reads the bytes in place instead of copying them, so they must outlive the face.
    hb_blob_t* blob = hb_blob_create(file.data(), static_cast<unsigned>(file.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    OpenFace open;
    open.face = hb_face_create(blob, 0);
    // The face holds its own reference to the blob; this gives up only the local one.
    hb_blob_destroy(blob);
    // HarfBuzz returns an empty face rather than null for data it cannot read, so the glyph count
    // is what reveals a failure.
    if (hb_face_get_glyph_count(open.face) == 0) {
        throw std::runtime_error(std::string("the built-in font ") + face_postscript_name(which) +
                                 " cannot be read");
    }
    hb_face_make_immutable(open.face);
    open.units_per_em = hb_face_get_upem(open.face);
    // The font's scale stays at its units per em: every position comes in font units.
    open.font = hb_font_create(open.face);
    hb_font_make_immutable(open.font);

    const double scale = 1000.0 / open.units_per_em;
    // Fallbacks are in font units like the real values, since both are scaled here. At 2048 units
    // per em an ascender of 1901 gives 928, and a missing one gives 0.8 * 2048 scaled back to 800.
    auto metric = [&](hb_ot_metrics_tag_t tag, double fallback) {
        hb_position_t value = 0;
        return static_cast<int>(std::lround(
            (hb_ot_metrics_get_position(open.font, tag, &value) ? value : fallback) * scale));
    };
    open.metrics.ascent = metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, 0.8 * open.units_per_em);
    open.metrics.descent = metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -0.2 * open.units_per_em);
    open.metrics.cap_height = metric(HB_OT_METRICS_TAG_CAP_HEIGHT, 0.7 * open.units_per_em);
    // The font's bounding box: xMin, yMin, xMax, yMax at offset 36 of the head table.
    hb_blob_t* head = hb_face_reference_table(open.face, HB_TAG('h', 'e', 'a', 'd'));
    unsigned length = 0;
    const char* data = hb_blob_get_data(head, &length);
    // Four 16-bit values from offset 36 end at byte 44. With a shorter table the box keeps its
    // initial values.
    if (data != nullptr && length >= 44) {
        for (int i = 0; i < 4; ++i) {
            // The coordinates are signed: bytes FF 38 read as 65336 and become -200.
            const auto value = static_cast<std::int16_t>(read_u16(data + 36 + 2 * i));
            open.metrics.bbox[static_cast<std::size_t>(i)] =
                static_cast<int>(std::lround(value * scale));
        }
    }
    hb_blob_destroy(head);
    return open;
}

const OpenFace& opened(FontFace face) {
    // The entries must stand in the order of the FontFace values, which index the array.
    // Initialization runs once even if several threads arrive together; if a face throws, the next
    // call tries again from the start.
    static const std::array<OpenFace, FONT_FACES.size()> faces = {
        open_face(FontFace::sans),
        open_face(FontFace::sans_bold),
        open_face(FontFace::cjk),
        open_face(FontFace::devanagari),
        open_face(FontFace::liberation_sans),
        open_face(FontFace::liberation_sans_bold),
        open_face(FontFace::liberation_sans_italic)};
    return faces[static_cast<std::size_t>(face)];
}

}  // namespace

// face_from_postscript_name compares against these same strings, so they must stay distinct.
const char* face_postscript_name(FontFace face) {
    switch (face) {
        case FontFace::sans:
            return "DejaVuSans";
        case FontFace::sans_bold:
            return "DejaVuSans-Bold";
        case FontFace::cjk:
            return "DroidSansFallback";
        case FontFace::devanagari:
            return "Lohit-Devanagari";
        case FontFace::liberation_sans:
            return "LiberationSans";
        case FontFace::liberation_sans_bold:
            return "LiberationSans-Bold";
        case FontFace::liberation_sans_italic:
            return "LiberationSans-Italic";
    }
    return "DejaVuSans";
}

// The static table keeps ownership of the handles, so callers must not destroy them.
hb_face_t* face_handle(FontFace face) { return opened(face).face; }
hb_font_t* font_handle(FontFace face) { return opened(face).font; }
unsigned face_units_per_em(FontFace face) { return opened(face).units_per_em; }
const FaceMetrics& face_metrics(FontFace face) { return opened(face).metrics; }

// At 2048 units per em, 1229 units become 600.
int thousandths_from_units(FontFace face, double units) {
    return static_cast<int>(std::lround(units * 1000.0 / opened(face).units_per_em));
}

}  // namespace platform
