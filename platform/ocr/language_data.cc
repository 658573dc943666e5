// The language models, assembled into the program itself so that it reads scanned pages wherever
// it runs, with nothing installed beside it. CMake gives each file's path (TB_TESSDATA_ENG,
// TB_TESSDATA_AFR).
#include "platform/ocr/ocr.h"

// PE assemblers know no section stack: there the data goes into .rdata and the code carries on in
// .text, where the compiler left it.
#if defined(_WIN32)
#define TB_MODEL_SECTION_BEGIN ".section .rdata,\"dr\"\n"
#define TB_MODEL_SECTION_END ".text\n"
#else
#define TB_MODEL_SECTION_BEGIN ".pushsection .rodata\n"
#define TB_MODEL_SECTION_END ".popsection\n"
#endif

// Each file between two symbols, name and name_end, in the read-only data.
#define TB_MODEL_INCBIN(name, path)                                                             \
    __asm__(TB_MODEL_SECTION_BEGIN ".balign 16\n.globl " #name "\n" #name ":\n.incbin \"" path \
                                   "\"\n.globl " #name "_end\n" #name                          \
                                   "_end:\n.byte 0\n" TB_MODEL_SECTION_END)

TB_MODEL_INCBIN(tb_tessdata_eng, TB_TESSDATA_ENG);
TB_MODEL_INCBIN(tb_tessdata_afr, TB_TESSDATA_AFR);

extern "C" {
extern const char tb_tessdata_eng[];
extern const char tb_tessdata_eng_end[];
extern const char tb_tessdata_afr[];
extern const char tb_tessdata_afr_end[];
}

namespace platform {

const std::vector<LanguageData>& built_in_languages() {
    static const std::vector<LanguageData> languages{
        {"eng", std::string_view(tb_tessdata_eng,
                                 static_cast<std::size_t>(tb_tessdata_eng_end - tb_tessdata_eng))},
        {"afr", std::string_view(tb_tessdata_afr,
                                 static_cast<std::size_t>(tb_tessdata_afr_end - tb_tessdata_afr))},
    };
    return languages;
}

}  // namespace platform
