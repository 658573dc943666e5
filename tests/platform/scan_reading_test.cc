// The renderer and the engine, with the language models built into the program, on a page typed
// and drawn in the test itself: no outside tool takes part, so the Windows build runs it too. Each
// typed word comes back, spelt as typed, where it stands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/draw/canvas.h"
#include "platform/ocr/ocr.h"
#include "platform/render/page_render.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"

namespace {

using test_support::PrintTo;

constexpr double PAGE_WIDTH = 595.28;
constexpr double PAGE_HEIGHT = 841.89;
constexpr double LEFT = 72;
constexpr double SIZE = 16;
constexpr double DPI = 300;
// How far a word read may stand from where it was typed, in points.
constexpr double NEAR = 3;

struct TypedLine {
    double baseline;  // points from the page's foot
    std::string text;
};

// English and Afrikaans, drawn in the built-in fonts, which the page embeds, so that it draws
// alike wherever it is rendered.
const std::vector<TypedLine>& typed_lines() {
    static const std::vector<TypedLine> lines = {
        {740, "The respondent delivered the goods on 14 March 2024"},
        {700, "and the invoice was paid into the trust account"},
        {660, "Die applikant vra die hof om die aansoek toe te staan"},
        {620, "Ek verklaar onder eed dat die feite korrek is"},
    };
    return lines;
}

std::string typed_page() {
    platform::Canvas canvas;
    canvas.begin_page(PAGE_WIDTH, PAGE_HEIGHT);
    canvas.set_font(platform::Font::helvetica, SIZE);
    for (const TypedLine& line : typed_lines()) {
        canvas.draw_text(LEFT, line.baseline, line.text, platform::Align::left,
                         platform::TextFonts::built_in);
    }
    return canvas.finish_to_memory();
}

double points(double pixels) { return pixels * 72 / DPI; }

TEST(ScanReading, BuiltInModelsReadEveryTypedWordWhereItStands) {
    const platform::PageRenderer renderer = platform::PageRenderer::from_bytes(typed_page());
    const platform::GrayBitmap picture = renderer.render_gray(0, DPI, 1e8);
    platform::OcrEngine engine(platform::built_in_languages());
    const std::vector<platform::OcrWord> read = engine.read_words(picture);

    for (const TypedLine& line : typed_lines()) {
        std::size_t start = 0;
        while (start < line.text.size()) {
            std::size_t end = line.text.find(' ', start);
            if (end == std::string::npos) end = line.text.size();
            const std::string word = line.text.substr(start, end - start);
            const double left =
                LEFT + platform::text_width(line.text.substr(0, start), platform::Font::helvetica,
                                            SIZE, platform::TextFonts::built_in);
            const double baseline_from_top = PAGE_HEIGHT - line.baseline;
            // The word read at that place, if any.
            std::string there;
            for (const platform::OcrWord& w : read) {
                if (std::fabs(points(w.left) - left) <= NEAR &&
                    std::fabs(points(w.baseline) - baseline_from_top) <= NEAR) {
                    there = w.text;
                }
            }
            EXPECT_EQ(there, word) << "at " << left << " pt, baseline " << baseline_from_top
                                   << " pt from the top";
            start = end + 1;
        }
    }
}

// A scan with a line typed over it in a font the page does not embed: the system may lack the font
// (Windows has no Helvetica; a document's own font may be on no system), which the renderer
// reports, but the picture is drawn whole and is read.
struct TypedOverCase {
    std::string name;
    std::string base_font;
};

class TypedOverScan : public ::testing::TestWithParam<TypedOverCase> {};

TEST_P(TypedOverScan, DrawsThePictureWhateverTheFontsOfTheSystem) {
    // A black picture over the page's left half, the typed line over its right half.
    test_support::RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
            "/Resources << /XObject << /Im0 5 0 R >> /Font << /F1 6 0 R >> >> >>");
    pdf.add_stream("", "q 100 0 0 100 0 0 cm /Im0 Do Q BT /F1 12 Tf 110 50 Td (EXHIBIT A) Tj ET");
    pdf.add_stream("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8 /Filter /FlateDecode",
                   test_support::flate_bytes(std::string(100, '\0')));
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /" + GetParam().base_font +
            " /Encoding /WinAnsiEncoding >>");
    const platform::PageRenderer renderer =
        platform::PageRenderer::from_bytes(pdf.bytes("/Root 1 0 R"));
    const platform::GrayBitmap picture = renderer.render_gray(0, 72, 1e6);
    ASSERT_EQ(picture.width, 200);
    ASSERT_EQ(picture.height, 100);
    EXPECT_EQ(picture.pixels[50 * 200 + 50], 0) << "the picture is drawn";
}

INSTANTIATE_TEST_SUITE_P(Fonts, TypedOverScan,
                         ::testing::Values(TypedOverCase{"StandardFont", "Helvetica"},
                                           TypedOverCase{"FontOfNoSystem", "TbNowhereSerif-Bold"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
