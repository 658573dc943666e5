// The fonts built into the program, opened with HarfBuzz. Included only inside platform/.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct hb_face_t;
struct hb_font_t;

namespace platform {

// DejaVu Sans and DejaVu Sans Bold cover Latin, Greek, Cyrillic, Hebrew, Arabic and many symbols;
// Droid Sans Fallback covers Chinese, Japanese and Korean; Lohit Devanagari covers Devanagari.
// Liberation Sans, Bold and Italic have Helvetica's widths: they draw the texts that Helvetica's
// WinAnsi encoding can show.
enum class FontFace {
    sans,
    sans_bold,
    cjk,
    devanagari,
    liberation_sans,
    liberation_sans_bold,
    liberation_sans_italic
};
inline constexpr std::array<FontFace, 7> FONT_FACES = {FontFace::sans,
                                                       FontFace::sans_bold,
                                                       FontFace::cjk,
                                                       FontFace::devanagari,
                                                       FontFace::liberation_sans,
                                                       FontFace::liberation_sans_bold,
                                                       FontFace::liberation_sans_italic};

// What a PDF font descriptor needs, in thousandths of the em.
struct FaceMetrics {
    int ascent = 0;
    int descent = 0;
    int cap_height = 0;
    std::array<int, 4> bbox{};  // x min, y min, x max, y max
};

// The font's PostScript name, e.g. "DejaVuSans".
const char* face_postscript_name(FontFace face);
// The program's copy of the font file.
std::string_view face_file(FontFace face);
// HarfBuzz's face and font (scaled to font units), opened once and kept for the process.
hb_face_t* face_handle(FontFace face);
hb_font_t* font_handle(FontFace face);
unsigned face_units_per_em(FontFace face);
const FaceMetrics& face_metrics(FontFace face);

// Font units of face in thousandths of the em, rounded to whole thousandths.
int thousandths_from_units(FontFace face, double units);

}  // namespace platform
