#include "platform/draw/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

#include "platform/pdf/pdf.h"
#include "platform/text/text.h"
#include "tests/support/page_content.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using platform::Align;
using platform::Canvas;
using platform::CanvasError;
using platform::Font;
using test_support::PageContent;
using test_support::TempFolder;

constexpr double A4_W = 595.2755905511812;
constexpr double A4_H = 841.8897637795277;
// Positions go through libharu's 32-bit floats and its 5-decimal number format.
constexpr double POS = 1e-3;

PageContent read_back(Canvas& canvas, const fs::path& path, int page = 0) {
    canvas.finish_to_file(path);
    return test_support::read_page(path, page);
}

// Widths in thousandths of the size, from the published AFM files of the standard fonts.
struct WidthCase {
    const char* name;
    std::string text;
    Font font;
    double size;
    double expected;
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class TextWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(TextWidth, SumsStandardAdvanceWidths) {
    const WidthCase& c = GetParam();
    EXPECT_NEAR(platform::text_width(c.text, c.font, c.size), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Metrics, TextWidth,
    testing::ValuesIn(std::vector<WidthCase>{
        {"Digits", "0123456789", Font::helvetica, 1000, 5560},
        {"AnnexureLabel", "Annexure A", Font::helvetica, 12, 62.7},
        {"WidestDate", "30 September 2023", Font::helvetica, 9, 79.047},
        {"PageNumber", "12", Font::helvetica, 12, 13.344},
        {"BoldLabel", "Annexure A", Font::helvetica_bold, 10, 56.12},
        {"ObliqueLikeRegular", "Annexure A", Font::helvetica_oblique, 12, 62.7},
        {"HexLetters", "abcdef", Font::helvetica, 1000, 556 * 4 + 500 + 278},
        {"Empty", "", Font::helvetica, 12, 0},
        {"Space", " ", Font::helvetica, 1000, 278},
        {"NoBreakSpace", "\u00A0", Font::helvetica, 1000, 278},
        {"WinAnsiHighCodes", "\u20AC\u2014\u2026\u201C\u2122", Font::helvetica, 1000,
         556 + 1000 + 1000 + 333 + 1000},
        {"Latin1Letters", "\u00E9\u00C6\u00DF", Font::helvetica, 1000, 556 + 1000 + 611},
        {"DecomposedAccentComposes", "e\u0301", Font::helvetica, 1000, 556},
        {"SoftHyphenAsHyphen", "\u00AD", Font::helvetica, 1000, 333},
        {"BoldWide", "W", Font::helvetica_bold, 1000, 944},
        {"QuestionMark", "?", Font::helvetica, 1000, 556},
        {"InvalidUtf8Dropped", "a\xFF\xC3", Font::helvetica, 1000, 556},
    }),
    [](const testing::TestParamInfo<WidthCase>& info) { return info.param.name; });

TEST(TextWidth, ObliqueHasTheRegularWidthsForEveryCode) {
    for (char32_t c = 0x20; c <= 0x2122; ++c) {
        std::string s = platform::utf8_from_utf32(std::u32string(1, c));
        EXPECT_EQ(platform::text_width(s, Font::helvetica_oblique, 1000),
                  platform::text_width(s, Font::helvetica, 1000))
            << s;
    }
}

// The text as drawn: composed, the soft hyphen as a hyphen, every other character kept, whether the
// standard fonts or the built-in Unicode fonts draw it; it measures as the text itself.
struct DrawnCase {
    const char* name;
    std::string text;
    std::string drawn;
};
void PrintTo(const DrawnCase& c, std::ostream* os) { *os << c.name; }

class Drawn : public testing::TestWithParam<DrawnCase> {};

TEST_P(Drawn, KeepsEveryCharacterAndMeasuresAlike) {
    const DrawnCase& c = GetParam();
    EXPECT_EQ(platform::drawable_text(c.text), c.drawn);
    for (Font font : {Font::helvetica, Font::helvetica_bold}) {
        EXPECT_EQ(platform::text_width(c.text, font, 10), platform::text_width(c.drawn, font, 10));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Characters, Drawn,
    testing::ValuesIn(std::vector<DrawnCase>{
        {"Greek", "\u0391\u03B8\u03AE\u03BD\u03B1", "\u0391\u03B8\u03AE\u03BD\u03B1"},
        {"Chinese", "\u5408\u540C", "\u5408\u540C"},
        {"Emoji", "ok \U0001F600", "ok \U0001F600"},
        {"Controls", "a\tb\x01\x7F", "a\tb\x01\x7F"},
        {"CombiningMarkAlone", "\u0301", "\u0301"},
        {"Kept", "Caf\u00E9 \u20AC5 \u2013 \u201Cx\u201D",
         "Caf\u00E9 \u20AC5 \u2013 \u201Cx\u201D"},
        {"Composed", "Cafe\u0301", "Caf\u00E9"},
        {"ComposedOutsideLatin1", "Lo\u0301dz\u0301", "L\u00F3d\u017A"},
        {"SoftHyphen", "co\u00ADop", "co-op"},
        {"SoftHyphenBesideGreek", "\u03B1\u00AD\u03B2", "\u03B1-\u03B2"},
    }),
    [](const testing::TestParamInfo<DrawnCase>& info) { return info.param.name; });

// The standard font where it can show the whole text, else the built-in font for the whole text:
// one character outside WinAnsi changes the measure of its neighbours too.
TEST(TextWidth, TheWholeTextChangesFontForOneCharacter) {
    for (Font font : {Font::helvetica, Font::helvetica_bold}) {
        const double latin = platform::text_width("Lodz", font, 10);
        const double mixed = platform::text_width("Lodz\u2265", font, 10);
        const double sign = platform::text_width("\u2265", font, 10);
        EXPECT_GT(sign, 0);
        EXPECT_NE(mixed, latin + sign);
    }
    // Each glyph's width is a whole number of thousandths, as the font's widths are written.
    const double width = platform::text_width("\u0141\u00F3d\u017A", Font::helvetica, 1000);
    EXPECT_EQ(width, std::round(width));
}

TEST(TextWidth, MeasureAgreesWithWhatAReaderRenders) {
    // Each word is drawn right-aligned to x = 500 at size 40 or 50, so any width disagreement
    // between our measure and a renderer's metrics moves the word's right end away from 500. The
    // words without a space, so that the reader sees one word each.
    TempFolder tmp;
    const fs::path file = tmp.path() / "widths.pdf";
    const std::vector<std::string> words = {
        "Annexure",
        "0123456789",
        "\u20AC\u00E9\u2014W\u2026",
        "%@\u00C6\u0152",
        "\u0141\u00F3d\u017A",                         // Polish
        "\u0414\u043E\u0433\u043E\u0432\u043E\u0440",  // Russian
        "\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7",  // Greek
        "\u5951\u7D04\u66F8\u306E\u5199\u3057",        // Japanese
        "\uD55C\uAD6D\uC5B4",                          // Korean
        "\u5408\u540C2024",                            // Chinese beside digits
        "Z\u00FCrich\u22655\u2122",                    // a symbol among WinAnsi letters
        "\u0391\u5408",
    };
    Canvas canvas;
    canvas.begin_page(600, 200 + 60.0 * 3 * static_cast<double>(words.size()));
    int row = 0;
    for (Font font : {Font::helvetica, Font::helvetica_bold, Font::helvetica_oblique}) {
        canvas.set_font(font, font == Font::helvetica_bold ? 40 : 50);
        for (const std::string& word : words) {
            canvas.draw_text(500, 100 + 60.0 * row++, word, Align::right);
        }
    }
    canvas.finish_to_file(file);
    auto result = test_support::run_shell("pdftotext -bbox '" + file.string() + "' -");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::regex word_re(R"re(xMin="([0-9.]+)"[^>]*xMax="([0-9.]+)"[^>]*>([^<]*)<)re");
    std::vector<std::string> seen;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), word_re);
         it != std::sregex_iterator(); ++it) {
        EXPECT_NEAR(std::stod((*it)[2]), 500, 0.05) << (*it)[0];
        seen.push_back((*it)[3]);
    }
    std::vector<std::string> expected;
    for (int k = 0; k < 3; ++k) expected.insert(expected.end(), words.begin(), words.end());
    // The reader lists the words from the top of the page down.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

TEST(Canvas, DrawsTextAlignedOnItsOwnMeasure) {
    TempFolder tmp;
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.set_font(Font::helvetica_bold, 18);
    canvas.draw_text(A4_W / 2, 743.8897637795277, "Annexure AA", Align::centre);
    canvas.set_font(Font::helvetica, 9);
    canvas.draw_text(551.2755905511812, 733.8897637795277, "pp 10-12", Align::right);
    canvas.set_font(Font::helvetica_oblique, 9);
    canvas.draw_text(44, 30, "left (a) \\ b");
    PageContent page = read_back(canvas, tmp.path() / "a.pdf");

    ASSERT_EQ(page.texts.size(), 3u);
    const auto& centred = page.texts[0];
    EXPECT_EQ(centred.font, "LiberationSans-Bold");
    EXPECT_EQ(centred.size, 18);
    EXPECT_EQ(centred.text, "Annexure AA");
    // A 722 x3, n 611 x2, e 556 x2, x 556, u 611, r 389, space 278: 6334 thousandths.
    EXPECT_NEAR(centred.x, A4_W / 2 - 6334 * 18 / 1000.0 / 2, POS);
    EXPECT_NEAR(centred.y, 743.8897637795277, POS);

    const auto& right = page.texts[1];
    EXPECT_EQ(right.font, "LiberationSans");
    EXPECT_EQ(right.text, "pp 10-12");
    // p 556 x2, space 278, digits 556 x4, hyphen 333: 3947 thousandths.
    EXPECT_NEAR(right.x, 551.2755905511812 - 3947 * 9 / 1000.0, POS);

    const auto& left = page.texts[2];
    EXPECT_EQ(left.font, "LiberationSans-Italic");
    EXPECT_EQ(left.text, "left (a) \\ b");
    EXPECT_NEAR(left.x, 44, POS);
    EXPECT_NEAR(left.y, 30, POS);
}

// What the tests read with a second reader: pdftotext's text of the whole page.
std::string extracted_text(const fs::path& file) {
    auto result = test_support::run_shell("pdftotext -layout '" + file.string() + "' -");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
}

TEST(Canvas, DrawsTextsTheStandardFontsCannotShowInEmbeddedSubsets) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "a.pdf";
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.set_font(Font::helvetica, 10);
    canvas.draw_text(100, 700, "Annexure A");
    canvas.draw_text(100, 680, "\u0141ukasz Nowak");
    canvas.set_font(Font::helvetica_bold, 10);
    canvas.draw_text(100, 660, "\u0414\u043E\u0433\u043E\u0432\u043E\u0440 \u5408\u540C");
    canvas.set_font(Font::helvetica_oblique, 10);
    canvas.draw_text(100, 640, "\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7");
    canvas.finish_to_file(file);

    const std::string text = extracted_text(file);
    for (const char* expected : {"Annexure A", "\u0141ukasz Nowak",
                                 "\u0414\u043E\u0433\u043E\u0432\u043E\u0440 \u5408\u540C",
                                 "\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }
    EXPECT_EQ(text.find('?'), std::string::npos) << text;

    // The Latin text keeps its standard font beside the others; the rest are subsets.
    PageContent page = test_support::read_page(file, 0);
    ASSERT_FALSE(page.texts.empty());
    EXPECT_EQ(page.texts[0].font, "LiberationSans");
    std::set<std::string> fonts;
    for (const auto& t : page.texts)
        fonts.insert(std::regex_replace(t.font, std::regex("^[A-Z]{6}\\+"), ""));
    EXPECT_EQ(fonts, (std::set<std::string>{"LiberationSans", "DejaVuSans", "DejaVuSans-Bold",
                                            "DroidSansFallback"}));
    auto result = test_support::run_shell("pdffonts '" + file.string() + "'");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    for (const char* face : {"DejaVuSans ", "DejaVuSans-Bold ", "DroidSansFallback "}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(result.out, m,
                                      std::regex(std::string("[A-Z]{6}\\+") + face +
                                                 " *CID TrueType +Identity-H +yes yes yes")))
            << face << "\n"
            << result.out;
    }
    // Subsets of a few glyphs each: the three font files are 0.8, 0.7 and 3.4 MB whole.
    EXPECT_LT(fs::file_size(file), 40000u);
}

TEST(Canvas, StandardTextsKeepHelveticasWidthsWhereLiberationSansDiffers) {
    // Liberation Sans draws these six WinAnsi characters wider or narrower than Helvetica's
    // metrics say (macron 552 against 333, plus-minus and division 549 against 584, micro 576
    // against 556 and 611 in bold, middle dot 333 against 278): the text must still end where the
    // measure puts it, so that what is centred or right-aligned stands where it did.
    TempFolder tmp;
    const fs::path file = tmp.path() / "a.pdf";
    const std::string text = "x\u00AF\u00B1\u00B5\u00B7\u00F7x";
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.set_font(Font::helvetica, 40);
    canvas.draw_text(A4_W - 50, 700, text, Align::right);
    canvas.set_font(Font::helvetica_bold, 40);
    canvas.draw_text(A4_W - 50, 600, text, Align::right);
    canvas.finish_to_file(file);
    auto result = test_support::run_shell("pdftotext -bbox '" + file.string() + "' -");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<double> right_ends;
    static const std::regex word_re(
        R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)")re");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), word_re);
         it != std::sregex_iterator(); ++it) {
        right_ends.push_back(std::stod((*it)[2]));
        EXPECT_NEAR(
            std::stod((*it)[1]),
            A4_W - 50 -
                platform::text_width(
                    text, right_ends.size() == 1 ? Font::helvetica : Font::helvetica_bold, 40),
            0.01);
    }
    ASSERT_EQ(right_ends.size(), 2u) << result.out;
    for (double end : right_ends) EXPECT_NEAR(end, A4_W - 50, 0.01);
}

TEST(Canvas, ACharacterNoFontHasIsTheMissingGlyphBoxAndExtractsAsItself) {
    // U+13000, an Egyptian hieroglyph: in neither DejaVu Sans nor Droid Sans Fallback.
    TempFolder tmp;
    const fs::path file = tmp.path() / "a.pdf";
    Canvas canvas;
    canvas.begin_page(200, 200);
    canvas.set_font(Font::helvetica, 100);
    canvas.draw_text(50, 50, "\U00013000");
    canvas.finish_to_file(file);
    EXPECT_NE(extracted_text(file).find("\U00013000"), std::string::npos);
    // The box's outline is drawn: dark pixels, all within the glyph's own place (its advance
    // along the baseline, 100 points below the page's top at 72 dpi, and the em's height).
    const double advance = platform::text_width("\U00013000", Font::helvetica, 100);
    ASSERT_GT(advance, 20);
    test_support::Rendered image = test_support::render_page(file, 1);
    int dark = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y)[0] > 128) continue;
            ++dark;
            EXPECT_TRUE(x >= 49 && x <= 51 + advance && y >= 50 && y <= 175) << x << "," << y;
        }
    }
    EXPECT_GT(dark, 50);
}

TEST(Canvas, RightToLeftTextsExtractInReadingOrder) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "a.pdf";
    const std::vector<std::string> texts = {
        "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",                          // Hebrew
        "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",  // Arabic
    };
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.set_font(Font::helvetica, 12);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        canvas.draw_text(100, 700 - 20.0 * static_cast<double>(i), texts[i]);
    }
    canvas.finish_to_file(file);
    auto result = test_support::run_shell("pdftotext -bbox-layout '" + file.string() + "' -");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    for (const std::string& text : texts) {
        EXPECT_NE(result.out.find(">" + text + "<"), std::string::npos) << text << result.out;
    }
}

TEST(Canvas, TextIsShapedRightToLeftInVisualOrderArabicJoinedDevanagariConjuncts) {
    // An alef before "WWWW" opens a right-to-left paragraph, so the W's stand left of it: drawn
    // exactly as "WWWW" before the alef in a left-to-right paragraph.
    TempFolder tmp;
    auto render = [&](const std::string& text, const std::string& name) {
        const fs::path file = tmp.path() / name;
        Canvas canvas;
        canvas.begin_page(600, 200);
        canvas.set_font(Font::helvetica, 100);
        canvas.draw_text(50, 50, text);
        canvas.finish_to_file(file);
        return test_support::render_page(file, 1);
    };
    const test_support::Rendered right_to_left = render("\u05D0WWWW", "rtl.pdf");
    const test_support::Rendered left_to_right = render("WWWW\u05D0", "ltr.pdf");
    EXPECT_EQ(right_to_left.rgb, left_to_right.rgb);
    EXPECT_NE(right_to_left.rgb, render("\u05D0 WWWW", "spaced.pdf").rgb);

    // Beh joined to a following beh takes its initial form, narrower than the letter alone.
    const double beh = platform::text_width("\u0628", Font::helvetica, 1000);
    EXPECT_LT(platform::text_width("\u0628\u0628", Font::helvetica, 1000), 2 * beh);
    // Devanagari ka, virama, ssa form one conjunct glyph, narrower than the three side by side.
    auto width = [](const char* text) { return platform::text_width(text, Font::helvetica, 1000); };
    EXPECT_LT(width("\u0915\u094D\u0937"), width("\u0915") + width("\u094D") + width("\u0937"));
}

TEST(Canvas, EmptyTextDrawsNothing) {
    TempFolder tmp;
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.set_font(Font::helvetica, 10);
    canvas.draw_text(100, 100, "", Align::centre);
    canvas.draw_text(100, 90, "x");
    PageContent page = read_back(canvas, tmp.path() / "a.pdf");
    ASSERT_EQ(page.texts.size(), 1u);
    EXPECT_EQ(page.texts[0].text, "x");
}

TEST(Canvas, LinesRoundedRectanglesWidthsAndColour) {
    TempFolder tmp;
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.set_line_width(1);
    canvas.draw_line(60, 773.8897637795277, 535.2755905511812, 773.8897637795277);
    canvas.stroke_rounded_rect(70, 330, 455.27559055118115, 359.8897637795277, 8);
    canvas.set_line_width(0.8);
    canvas.draw_line(60, 46, 535.2755905511812, 46);
    canvas.set_fill_rgb(1, 0, 0);
    canvas.set_font(Font::helvetica, 12);
    canvas.draw_text(10, 10, "12");
    PageContent page = read_back(canvas, tmp.path() / "a.pdf");

    ASSERT_EQ(page.paths.size(), 3u);
    const auto& rule = page.paths[0];
    EXPECT_EQ(rule.paint, "S");
    EXPECT_EQ(rule.line_width, 1);
    ASSERT_EQ(rule.segments.size(), 2u);
    EXPECT_EQ(rule.segments[0].op, "m");
    EXPECT_NEAR(rule.segments[0].numbers[0], 60, POS);
    EXPECT_NEAR(rule.segments[1].numbers[0], 535.2755905511812, POS);
    EXPECT_NEAR(rule.segments[1].numbers[1], 773.8897637795277, POS);

    const auto& box = page.paths[1];
    EXPECT_TRUE(box.paint == "s" || box.paint == "S") << box.paint;
    int curves = 0;
    double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
    for (const auto& seg : box.segments) {
        if (seg.op == "c") ++curves;
        for (std::size_t i = 0; i + 1 < seg.numbers.size(); i += 2) {
            min_x = std::min(min_x, seg.numbers[i]), max_x = std::max(max_x, seg.numbers[i]);
            min_y = std::min(min_y, seg.numbers[i + 1]),
            max_y = std::max(max_y, seg.numbers[i + 1]);
        }
    }
    EXPECT_EQ(curves, 4);
    EXPECT_NEAR(min_x, 70, POS);
    EXPECT_NEAR(max_x, 525.2755905511812, POS);
    EXPECT_NEAR(min_y, 330, POS);
    EXPECT_NEAR(max_y, 689.8897637795277, POS);
    // The straight edges stop one radius short of the corners.
    EXPECT_EQ(box.segments[0].op, "m");
    EXPECT_NEAR(box.segments[0].numbers[0], 78, POS);
    EXPECT_NEAR(box.segments[0].numbers[1], 330, POS);

    EXPECT_NEAR(page.paths[2].line_width, 0.8, POS);
    ASSERT_EQ(page.texts.size(), 1u);
    EXPECT_EQ(page.texts[0].red, 1);
    EXPECT_EQ(page.texts[0].green, 0);
}

TEST(Canvas, PagesOfGivenSizesIntoMemory) {
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.begin_page(612, 792);
    canvas.begin_page(842, 595);
    EXPECT_EQ(canvas.page_count(), 3);
    platform::PdfDocument doc =
        platform::open_pdf_from_memory(canvas.finish_to_memory(), "canvas output");
    ASSERT_EQ(platform::page_count(doc), 3);
    EXPECT_NEAR(platform::media_box(doc, 0).width(), A4_W, POS);
    EXPECT_NEAR(platform::media_box(doc, 0).height(), A4_H, POS);
    EXPECT_NEAR(platform::media_box(doc, 1).width(), 612, POS);
    EXPECT_NEAR(platform::media_box(doc, 2).width(), 842, POS);
    EXPECT_NEAR(platform::media_box(doc, 2).height(), 595, POS);
}

TEST(Canvas, OutOfRangePageSizesAreClampedButCoordinatesKept) {
    // A stamp on a 20000 pt tall page is drawn 16 below its top though the stored page is
    // smaller: the stamped page keeps its own size, only the overlay's box is held in range.
    TempFolder tmp;
    Canvas canvas;
    canvas.begin_page(1, 20000);
    canvas.set_font(Font::helvetica, 12);
    canvas.draw_text(1 - 18, 20000 - 16, "7");
    canvas.finish_to_file(tmp.path() / "a.pdf");
    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "a.pdf");
    EXPECT_NEAR(platform::media_box(doc, 0).width(), 3, POS);
    EXPECT_NEAR(platform::media_box(doc, 0).height(), 14400, POS);
    PageContent page = test_support::read_page(tmp.path() / "a.pdf", 0);
    ASSERT_EQ(page.texts.size(), 1u);
    EXPECT_NEAR(page.texts[0].x, -17, POS);
    EXPECT_NEAR(page.texts[0].y, 19984, POS);
}

TEST(Canvas, DocumentInformation) {
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.set_info(platform::InfoField::title, "Letter of demand");
    canvas.set_info(platform::InfoField::author, "Mar\u00EDa Ortega \u0391");
    canvas.set_info_date(
        platform::InfoDateField::creation,
        {.year = 2023, .month = 1, .day = 5, .hour = 15, .minute = 7, .utc_offset_minutes = 120});
    platform::PdfDocument doc = platform::open_pdf_from_memory(canvas.finish_to_memory(), "info");
    EXPECT_EQ(platform::info_text(doc, "/Title"), "Letter of demand");
    EXPECT_EQ(platform::info_text(doc, "/Author"), "Mar\u00EDa Ortega ?");
    auto created = platform::info_text(doc, "/CreationDate");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->substr(0, 16), "D:20230105150700");
    EXPECT_NE(created->find("+02"), std::string::npos) << *created;
}

TEST(Canvas, WritesFileReplacingAnyThere) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    test_support::write_file(file, "old contents");
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.begin_page(A4_W, A4_H);
    canvas.finish_to_file(file);
    EXPECT_EQ(platform::page_count(platform::open_pdf(file)), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(Canvas, StreamsAreCompressed) {
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    canvas.set_font(Font::helvetica, 10);
    canvas.draw_text(100, 100, "Tendered by: nobody in particular");
    std::string bytes = canvas.finish_to_memory();
    EXPECT_NE(bytes.find("/FlateDecode"), std::string::npos);
    EXPECT_EQ(bytes.find("Tendered by"), std::string::npos);
    // Liberation Sans, embedded: its font file compressed too (a TrueType file names its tables).
    EXPECT_NE(bytes.find("/FontFile2"), std::string::npos);
    EXPECT_EQ(bytes.find("glyf"), std::string::npos);
}

TEST(CanvasErrors, UnwritablePathNamesTheFile) {
    TempFolder tmp;
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    const fs::path file = tmp.path() / "missing" / "index.pdf";
    try {
        canvas.finish_to_file(file);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const CanvasError& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
}

TEST(CanvasErrors, MisuseIsReported) {
    EXPECT_THROW(platform::font_from_name("Times-Roman"), CanvasError);
    EXPECT_EQ(platform::font_from_name("Helvetica-Bold"), Font::helvetica_bold);

    Canvas canvas;
    EXPECT_THROW(canvas.set_font(Font::helvetica, 10), CanvasError);  // no page yet
    EXPECT_THROW(canvas.draw_line(0, 0, 1, 1), CanvasError);
    canvas.begin_page(A4_W, A4_H);
    EXPECT_THROW(canvas.draw_text(10, 10, "x"), CanvasError);  // no font yet
    canvas.set_font(Font::helvetica, 10);
    canvas.begin_page(A4_W, A4_H);
    EXPECT_THROW(canvas.draw_text(10, 10, "x"), CanvasError);  // fonts belong to their page
    canvas.set_font(Font::helvetica, 10);
    EXPECT_THROW(canvas.draw_text(std::nan(""), 10, "x"), CanvasError);
    EXPECT_THROW(canvas.draw_line(0, std::numeric_limits<double>::infinity(), 1, 1), CanvasError);
    EXPECT_THROW(canvas.begin_page(std::nan(""), 10), CanvasError);
    // Beyond what libharu can write: it would silently draw at 32767 instead.
    EXPECT_THROW(canvas.draw_text(40000, 10, "x"), CanvasError);
    canvas.finish_to_memory();
    EXPECT_THROW(canvas.begin_page(A4_W, A4_H), CanvasError);
    EXPECT_THROW(canvas.finish_to_memory(), CanvasError);
}

TEST(CanvasErrors, LibraryErrorsBecomeExceptionsAndTheDocumentStaysUsable) {
    TempFolder tmp;
    Canvas canvas;
    canvas.begin_page(A4_W, A4_H);
    EXPECT_THROW(canvas.set_font(Font::helvetica, 0), CanvasError);
    EXPECT_THROW(canvas.set_font(Font::helvetica, 1000), CanvasError);
    EXPECT_THROW(canvas.set_fill_rgb(2, 0, 0), CanvasError);
    EXPECT_THROW(canvas.set_line_width(-1), CanvasError);
    try {
        canvas.set_fill_rgb(0, -1, 0);
        ADD_FAILURE() << "no error";
    } catch (const CanvasError& e) {
        EXPECT_NE(std::string(e.what()).find("libharu error"), std::string::npos) << e.what();
    }
    // After each error the library's error state was reset: drawing goes on.
    canvas.set_font(Font::helvetica, 10);
    canvas.draw_text(10, 10, "after");
    PageContent page = read_back(canvas, tmp.path() / "a.pdf");
    ASSERT_EQ(page.texts.size(), 1u);
    EXPECT_EQ(page.texts[0].text, "after");
}

}  // namespace
