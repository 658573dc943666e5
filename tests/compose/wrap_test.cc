#include "compose/wrap.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/draw/canvas.h"
#include "platform/text/text.h"

namespace {

using compose::wrap_text;
using Lines = std::vector<std::string>;

// Helvetica widths in thousandths: a, b, d, e and digits 556, c 500, space 278, W 944. Texts that
// Helvetica cannot show measure in DejaVu Sans (alpha 659, beta 638, gamma 592) and Droid Sans
// Fallback (ideographs 1000).
struct WrapCase {
    const char* name;
    std::string text;
    int size;
    double max_width;
    Lines expected;
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapText : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapText, Lines) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(wrap_text(c.text, "Helvetica", c.size, c.max_width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapText,
    testing::ValuesIn(std::vector<WrapCase>{
        {"Empty", "", 10, 100, {""}},
        {"SpacesTabsAndLineBreaksOnly", " \t\r\n  \t", 10, 100, {""}},
        {"UnicodeWhiteSpaceOnly", "\u00A0\u2003\u3000\u2028\u0085", 10, 100, {""}},
        {"RunsOfWhiteSpaceCollapse", "  aa \t\t bb \n ", 10, 100, {"aa bb"}},
        {"UnicodeWhiteSpaceSplits", "aa\u00A0bb\u2003cc\u3000dd", 10, 100, {"aa bb cc dd"}},
        // "aaa bbb" is 6 x 556 + 278 = 3614 thousandths: 36.14 at size 10.
        {"ExactFitStaysWhole", "aaa bbb", 10, 36.14, {"aaa bbb"}},
        {"JustTooWideBreaks", "aaa bbb", 10, 36.13, {"aaa", "bbb"}},
        {"GreedyFill", "aa bb cc dd ee", 10, 25.02, {"aa bb", "cc dd", "ee"}},
        {"SingleWordFits", "abcd", 10, 100, {"abcd"}},
        // Ten a's are 55.6 wide; three (16.68) fit in 20, four (22.24) do not.
        {"LongWordInChunks", "aaaaaaaaaa", 10, 20, {"aaa", "aaa", "aaa", "a"}},
        // "a cc" (18.34) would fit after the last chunk, and "bb a" (19.46) before the first:
        // the long word stays alone all the same.
        {"LongWordStandsAlone", "bb aaaaaaa cc", 10, 20, {"bb", "aaa", "aaa", "a", "cc"}},
        {"LongFirstWord", "aaaaaaa bb", 10, 20, {"aaa", "aaa", "a", "bb"}},
        {"CharacterWiderThanWidth", "WW", 10, 5, {"W", "W"}},
        {"WideCharacterAmongWords", "a W b", 10, 6, {"a", "W", "b"}},
        {"ChunkThenWideCharacter", "aaWaa", 10, 12, {"aa", "W", "aa"}},
        // Size matters: "123456789 1" is 46.704 wide at 8 and 58.38 at 10.
        {"SizeEight", "123456789 1", 8, 52, {"123456789 1"}},
        {"SizeTen", "123456789 1", 10, 52, {"123456789", "1"}},
        // "\u03B1\u03B2\u03B3" is 18.89 wide at 10 in DejaVu Sans, "\u03B1\u03B2" 12.97.
        {"GreekExactFitStaysWhole", "\u03B1\u03B2\u03B3", 10, 18.89, {"\u03B1\u03B2\u03B3"}},
        {"GreekBrokenInItsOwnWidths", "\u03B1\u03B2\u03B3", 10, 18.88, {"\u03B1\u03B2", "\u03B3"}},
        {"ChineseByCodePoint",
         "\u5408\u540C\u6587\u4EF6",
         10,
         20,
         {"\u5408\u540C", "\u6587\u4EF6"}},
        // One Greek letter puts the whole line in DejaVu Sans: "ab" alone is 11.12 at 10 in
        // Helvetica, "ab \u03B1" 22.25 in DejaVu Sans (a 613, b 635, space 318).
        {"MixedLineInItsOwnFont", "ab \u03B1", 10, 22.25, {"ab \u03B1"}},
        {"MixedLineTooWide", "ab \u03B1", 10, 22.24, {"ab", "\u03B1"}},
        // Every line of such a text is measured in DejaVu Sans, a Latin one too: "ab" there is
        // 12.48, more than 12, though it is 11.12 in Helvetica.
        {"LatinLineOfAMixedText", "ab \u03B1", 10, 12, {"a", "b", "\u03B1"}},
        // White space becomes plain spaces: an em space leaves the text in Helvetica.
        {"EmSpaceKeepsTheStandardFont", "aaa\u2003bbb", 10, 36.14, {"aaa bbb"}},
        {"EmojiByCodePoint",
         "\U0001F600\U0001F600\U0001F600",
         10,
         6,
         {"\U0001F600", "\U0001F600", "\U0001F600"}},
        {"NegativeWidth", "ab c", 10, -1, {"a", "b", "c"}},
    }),
    [](const testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

TEST(WrapText, UnknownFontIsAnError) {
    EXPECT_THROW(wrap_text("x", "Courier", 10, 100), platform::CanvasError);
}

TEST(WrapText, Sha256DigestAlwaysTakesOneCoverSheetLine) {
    // Digits and a, b, d, e are the widest hexadecimal characters (556).
    const std::string widest(64, 'd');
    EXPECT_EQ(wrap_text(widest, "Helvetica", 8, 292.27559055118115), Lines{widest});
    EXPECT_EQ(wrap_text(widest, "Helvetica", 10, 292.27559055118115).size(), 2u);
}

TEST(WrapText, LinesKeepEveryWordInOrderAndFit) {
    // Deterministic mix of short words, long words, wide characters and white space kinds.
    const std::vector<std::string> pieces = {
        "a",
        "bb",
        "Annexure",
        "W",
        "\u00E9t\u00E9",
        "--",
        "aaaaaaaaaaaaaaaaaaaaaaaa",
        "\u03B1\u03B2",
        "@@@@",  // narrower in DejaVu Sans (1000 each) than in Helvetica (1015)
        " ",
        "  ",
        "\t",
        "\u00A0",
        "\n"};
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int count = static_cast<int>(next() % 12);
        for (int i = 0; i < count; ++i) text += pieces[next() % pieces.size()];
        const double width = 5 + static_cast<double>(next() % 120);
        const int size = 8 + static_cast<int>(next() % 3);
        const Lines lines = wrap_text(text, "Helvetica", size, width);
        ASSERT_FALSE(lines.empty());
        const platform::TextFonts fonts = compose::wrapped_text_fonts(text);

        std::u32string words_joined;
        for (char32_t c : platform::utf32_from_utf8(text)) {
            if (!platform::is_white_space(c)) words_joined.push_back(c);
        }
        std::u32string lines_joined;
        for (const std::string& line : lines) {
            if (words_joined.empty()) {
                EXPECT_EQ(lines, Lines{""}) << text;
                break;
            }
            EXPECT_FALSE(line.empty()) << text;
            EXPECT_EQ(line.find("  "), std::string::npos) << text;
            EXPECT_NE(line.front(), ' ') << text;
            EXPECT_NE(line.back(), ' ') << text;
            const std::u32string code_points = platform::utf32_from_utf8(line);
            if (code_points.size() > 1) {
                EXPECT_LE(platform::text_width(line, platform::Font::helvetica, size, fonts), width)
                    << "\"" << line << "\" in " << width;
            }
            for (char32_t c : code_points) {
                if (c != U' ') lines_joined.push_back(c);
            }
        }
        EXPECT_EQ(lines_joined, words_joined) << text;
    }
}

}  // namespace
