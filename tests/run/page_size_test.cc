// Pages of any size are stamped and fitted to A4: the drawing library refuses coordinates beyond
// 32,767 points, so the stamp must not be drawn in the page's own coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/author.h"
#include "compose/sheet_size.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::TempFolder;

struct SizeCase {
    std::string name;
    std::string width;  // as written in the file
    std::string height;
    std::string page_entries = "";
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<SizeCase> SIZE_CASES = {
    {"AsLargeAsReadersAreAskedToShow", "14400", "14400"},
    {"AtTheDrawingLimit", "32767", "32767"},
    {"WiderThanTheDrawingLimit", "40000", "20000"},
    {"TallerThanTheDrawingLimit", "20000", "40000"},
    {"ABillionPointsSquare", "1000000000", "1000000000"},
    {"ALongStrip", "100000.5", "3000"},
    // Shown three times as large: 43,200 points a side.
    {"UserUnitPastTheDrawingLimit", "14400", "14400", "/UserUnit 3"},
};

class PageSize : public ::testing::TestWithParam<SizeCase> {};

// The page is blue with a yellow quarter at its lower left; on the bundle page it stands shrunk and
// centred on A4, so the colours are where the fitted page puts them.
TEST_P(PageSize, IsStampedAndFittedToA4) {
    const SizeCase& c = GetParam();
    TempFolder tmp;
    const fs::path folder = tmp.path() / "case";
    fs::create_directories(folder);
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + c.width + " " + c.height +
            "] " + c.page_entries + " /Contents 4 0 R >>");
    const double w = std::stod(c.width);
    const double h = std::stod(c.height);
    pdf.add_stream("", "0 0 1 rg 0 0 " + c.width + " " + c.height + " re f 1 1 0 rg 0 0 " +
                           std::to_string(w / 4) + " " + std::to_string(h / 4) + " re f");
    pdf.write(folder / "big.pdf", "/Root 1 0 R");
    common::AUTHOR = "A. Clerk";

    const fs::path bundle = run::build_bundle_for_folder(folder);

    // Index, cover sheet, the page: its stamp reads "Annexure A" and the visible number 3.
    auto text = test_support::run_shell("pdftotext -f 3 -l 3 '" + bundle.string() + "' -");
    EXPECT_NE(text.out.find("Annexure A"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("3"), std::string::npos) << text.out;

    const int dpi = 144;
    test_support::Rendered page = test_support::render_page(bundle, 3, dpi);
    const double px = dpi / 72.0;
    EXPECT_NEAR(page.width, compose::A4_WIDTH * px, 1.5);
    EXPECT_NEAR(page.height, compose::A4_HEIGHT * px, 1.5);
    const double s = std::min(compose::A4_WIDTH / w, compose::A4_HEIGHT / h);
    const double left = (compose::A4_WIDTH - w * s) / 2;
    const double bottom = (compose::A4_HEIGHT - h * s) / 2;
    // The pixel at (fx, fy) of the source page, from its lower left corner.
    auto at = [&](double fx, double fy) {
        int x = static_cast<int>((left + fx * w * s) * px);
        int y = static_cast<int>((compose::A4_HEIGHT - bottom - fy * h * s) * px);
        return page.at(std::clamp(x, 0, page.width - 1), std::clamp(y, 0, page.height - 1));
    };
    auto blue = at(0.6, 0.6);
    EXPECT_TRUE(blue[0] < 80 && blue[1] < 80 && blue[2] > 200)
        << blue[0] << " " << blue[1] << " " << blue[2];
    auto yellow = at(0.12, 0.12);
    EXPECT_TRUE(yellow[0] > 200 && yellow[1] > 200 && yellow[2] < 80)
        << yellow[0] << " " << yellow[1] << " " << yellow[2];
    // Beyond the fitted page the sheet is white.
    auto outside = page.at(
        std::clamp(static_cast<int>((left - 4) * px), 0, page.width - 1),
        std::clamp(static_cast<int>((compose::A4_HEIGHT - bottom + 4) * px), 0, page.height - 1));
    if (left > 4 || bottom > 4) {
        EXPECT_TRUE(outside[0] > 230 && outside[1] > 230 && outside[2] > 230);
    }
}

INSTANTIATE_TEST_SUITE_P(Large, PageSize, ::testing::ValuesIn(SIZE_CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
