// The font files, assembled into the program itself so that it needs no font installed where it
// runs. CMake gives each file's path (TB_FONT_SANS, TB_FONT_SANS_BOLD, TB_FONT_CJK,
// TB_FONT_DEVANAGARI, TB_FONT_LIBERATION, TB_FONT_LIBERATION_BOLD, TB_FONT_LIBERATION_ITALIC).
#include <cstddef>
#include <string_view>

#include "platform/draw/font_faces.h"

// PE assemblers know no section stack: there the data goes into .rdata and the code carries on in
// .text, where the compiler left it.
#if defined(_WIN32)
#define TB_FONT_SECTION_BEGIN ".section .rdata,\"dr\"\n"
#define TB_FONT_SECTION_END ".text\n"
#else
#define TB_FONT_SECTION_BEGIN ".pushsection .rodata\n"
#define TB_FONT_SECTION_END ".popsection\n"
#endif

// Each file between two symbols, name and name_end, in the read-only data.
#define TB_INCBIN(name, path)                                                                 \
    __asm__(TB_FONT_SECTION_BEGIN ".balign 16\n.globl " #name "\n" #name ":\n.incbin \"" path \
                                  "\"\n.globl " #name "_end\n" #name                          \
                                  "_end:\n.byte 0\n" TB_FONT_SECTION_END)

TB_INCBIN(tb_font_sans, TB_FONT_SANS);
TB_INCBIN(tb_font_sans_bold, TB_FONT_SANS_BOLD);
TB_INCBIN(tb_font_cjk, TB_FONT_CJK);
TB_INCBIN(tb_font_devanagari, TB_FONT_DEVANAGARI);
TB_INCBIN(tb_font_liberation, TB_FONT_LIBERATION);
TB_INCBIN(tb_font_liberation_bold, TB_FONT_LIBERATION_BOLD);
TB_INCBIN(tb_font_liberation_italic, TB_FONT_LIBERATION_ITALIC);

extern "C" {
extern const unsigned char tb_font_sans[];
extern const unsigned char tb_font_sans_end[];
extern const unsigned char tb_font_sans_bold[];
extern const unsigned char tb_font_sans_bold_end[];
extern const unsigned char tb_font_cjk[];
extern const unsigned char tb_font_cjk_end[];
extern const unsigned char tb_font_devanagari[];
extern const unsigned char tb_font_devanagari_end[];
extern const unsigned char tb_font_liberation[];
extern const unsigned char tb_font_liberation_end[];
extern const unsigned char tb_font_liberation_bold[];
extern const unsigned char tb_font_liberation_bold_end[];
extern const unsigned char tb_font_liberation_italic[];
extern const unsigned char tb_font_liberation_italic_end[];
}

namespace platform {

namespace {

std::string_view bytes_between(const unsigned char* begin, const unsigned char* end) {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::string_view face_file(FontFace face) {
    switch (face) {
        case FontFace::sans:
            return bytes_between(tb_font_sans, tb_font_sans_end);
        case FontFace::sans_bold:
            return bytes_between(tb_font_sans_bold, tb_font_sans_bold_end);
        case FontFace::cjk:
            return bytes_between(tb_font_cjk, tb_font_cjk_end);
        case FontFace::devanagari:
            return bytes_between(tb_font_devanagari, tb_font_devanagari_end);
        case FontFace::liberation_sans:
            return bytes_between(tb_font_liberation, tb_font_liberation_end);
        case FontFace::liberation_sans_bold:
            return bytes_between(tb_font_liberation_bold, tb_font_liberation_bold_end);
        case FontFace::liberation_sans_italic:
            return bytes_between(tb_font_liberation_italic, tb_font_liberation_italic_end);
    }
    return {};
}

}  // namespace platform
