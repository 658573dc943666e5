// wrap_text on any text, font, size and width: never empty, loses and adds no character, and
// every line fits unless it is a single character wider than the column.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compose/wrap.h"
#include "platform/draw/canvas.h"
#include "platform/text/text.h"

namespace {

std::u32string without_white_space(const std::u32string& text) {
    std::u32string out;
    for (char32_t c : text) {
        if (!platform::is_white_space(c)) out.push_back(c);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const char* font_name =
        provider.PickValueInArray({"Helvetica", "Helvetica-Bold", "Helvetica-Oblique"});
    // The sizes and column widths of the generated pages, and some beyond them.
    const int font_size = provider.ConsumeIntegralInRange(1, 40);
    const double max_width = provider.ConsumeFloatingPointInRange(0.0, 700.0);
    const std::string text = provider.ConsumeRemainingBytesAsString();

    const std::vector<std::string> lines =
        compose::wrap_text(text, font_name, font_size, max_width);
    if (lines.empty()) std::abort();

    const platform::Font font = platform::font_from_name(font_name);
    // Each line measured in the fonts that draw it: those of the whole text.
    const platform::TextFonts fonts = compose::wrapped_text_fonts(text);
    std::u32string joined;
    for (const std::string& line : lines) {
        const std::u32string code_points = platform::utf32_from_utf8(line);
        if (code_points.size() > 1 &&
            platform::text_width(line, font, font_size, fonts) > max_width) {
            std::abort();
        }
        joined += code_points;
    }
    if (without_white_space(joined) != without_white_space(platform::utf32_from_utf8(text))) {
        std::abort();
    }
    return 0;
}
