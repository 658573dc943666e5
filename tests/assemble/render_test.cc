// Every bundle page shows what a reader shows of its source page: its boxes, turn, unit, patterns
// and content streams, however odd (tests/support/render_check.h says how pages are compared).
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "assemble/fit_to_a4.h"
#include "common/author.h"
#include "platform/pdf/pdf.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/render_check.h"

namespace {

namespace fs = std::filesystem;
using test_support::Doc;
using test_support::FORM_PAGE;
using test_support::n;
using test_support::one_page;
using test_support::Reader;
using test_support::ref;
using test_support::RenderCase;
using test_support::scene;
using test_support::ShownSize;
using test_support::TempFolder;

const std::string A5 = "/MediaBox [0 0 420 595]";

std::string a5_ending_with(const std::string& tail) {
    return one_page(A5, scene(0, 0, 420, 595) + tail);
}

std::string turned(int rotation) {
    return one_page("/MediaBox [0 0 300 400] /Rotate " + std::to_string(rotation),
                    scene(0, 0, 300, 400));
}

std::string tiling_pattern() {
    Doc d;
    int pattern = d.stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 72 72] /XStep 72 "
        "/YStep 72 /Resources << >>",
        // The whole cell painted: poppler shows the unpainted part of a cell white (not
        // see-through) when the page's own content paints the pattern.
        "1 1 0 rg 0 0 72 72 re f 1 0 0 rg 0 0 36 36 re f 0 0 1 rg 36 36 36 36 re f");
    // A5 stays at its size, moved to the middle of the sheet. Poppler draws a tile in whole pixels,
    // so the cell is a whole number of pixels at the test's resolution.
    d.page(A5 + " /Resources << /Pattern << /P0 " + ref(pattern) + " >> >>",
           "0.9 g 0 0 420 595 re f /Pattern cs /P0 scn 36 36 348 523 re f");
    return d.bytes();
}

std::string shading_pattern() {
    Doc d;
    int pattern = d.add(
        "<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
        "/Coords [150 0 220 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 1 1] "
        "/N 1 >> /Extend [true true] >> >>");
    d.page(A5 + " /Resources << /Pattern << /Sh0 " + ref(pattern) + " >> >>",
           "/Pattern cs /Sh0 scn 0 0 420 595 re f");
    return d.bytes();
}

std::string image_as_pattern() {
    Doc d;
    std::string pixels;
    const unsigned char colours[4][3] = {{255, 0, 0}, {255, 255, 255}, {0, 0, 255}, {255, 255, 0}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (unsigned char c : colours[(x + 2 * y) % 4]) pixels.push_back(static_cast<char>(c));
        }
    }
    int image = d.stream(
        "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8",
        pixels);
    int pattern = d.stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] /XStep 612 "
        "/YStep 792 /Resources << /XObject << /Im0 " +
            ref(image) + " >> >>",
        "612 0 0 792 0 0 cm /Im0 Do");
    d.page("/MediaBox [0 0 612 792] /Resources << /Pattern << /P0 " + ref(pattern) + " >> >>",
           "/Pattern cs /P0 scn 0 0 612 792 re f");
    return d.bytes();
}

// One drawing split over three streams, mid-path and mid-operator.
std::string several_streams() {
    Doc d;
    int a = d.stream("", scene(0, 0, 300, 350) + "1 0.5 0 rg 50 200 m");
    int b = d.stream("", "250 200 l 150 300 l h f 0 0.5");
    int c = d.stream("", "0.5 rg 20 20 60 40 re f");
    d.page_with("/MediaBox [0 0 300 350] /Resources << /Font << /F1 3 0 R >> >> /Contents [" +
                ref(a) + " " + ref(b) + " " + ref(c) + "]");
    return d.bytes();
}

// Three pages drawing one content stream: two alike, the third cropped.
std::string shared_stream() {
    Doc d;
    int content = d.stream("", scene(0, 0, 300, 300));
    const std::string resources = " /Resources << /Font << /F1 3 0 R >> >>";
    d.page_with("/MediaBox [0 0 300 300] /Contents " + ref(content) + resources);
    d.page_with("/MediaBox [0 0 300 300] /Contents " + ref(content) + resources);
    d.page_with("/MediaBox [0 0 300 300] /CropBox [50 50 250 250] /Contents " + ref(content) +
                resources);
    return d.bytes();
}

// A turned page with two square annotations drawn by their own appearances, one of them kept
// upright, and a bordered link to itself.
std::string annotations_and_links() {
    Doc d;
    int page = d.add("");
    int look = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                        "0 0.6 0 rg 0 0 100 50 re f 1 0 0 rg 0 0 30 50 re f");
    int square = d.add("<< /Type /Annot /Subtype /Square /Rect [50 50 150 100] /F 4 /AP << /N " +
                       ref(look) + " >> >>");
    // Kept upright by readers whatever the page's turn, pinned at its top-left corner.
    int upright = d.add("<< /Type /Annot /Subtype /Square /Rect [250 40 330 80] /F 20 /AP << /N " +
                        ref(look) + " >> >>");
    int link = d.add(
        "<< /Type /Annot /Subtype /Link /Rect [200 200 350 250] /Border [0 0 3] /C [0 0 1] "
        "/Dest [" +
        ref(page) + " /Fit] >>");
    int content = d.stream("", scene(0, 0, 400, 300));
    d.page_with(
        "/MediaBox [0 0 400 300] /Rotate 90 /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
            ref(content) + " /Annots [" + ref(square) + " " + ref(upright) + " " + ref(link) + "]",
        page);
    return d.bytes();
}

std::vector<RenderCase> render_cases() {
    return {
        {"CropBox",
         [] {
             return one_page("/MediaBox [0 0 400 400] /CropBox [100 100 300 300]",
                             "0 g 0 0 400 400 re f " + scene(100, 100, 200, 200) +
                                 "1 1 1 rg BT /F1 28 Tf 10 30 Td (OUTSIDE-SECRET) Tj ET");
         },
         {{200, 200}}},
        {"ContentBeyondTheMediaBox",
         [] { return one_page("/MediaBox [0 0 300 300]", "1 0.5 0 rg -300 -300 900 900 re f"); },
         {{300, 300}}},
        {"Rotate90", [] { return turned(90); }, {{400, 300}}},
        {"Rotate180", [] { return turned(180); }, {{300, 400}}},
        {"Rotate270", [] { return turned(270); }, {{400, 300}}},
        {"OffsetBoxes",
         [] {
             return one_page("/MediaBox [100 200 500 700] /CropBox [150 250 450 650]",
                             "0 g 100 200 400 500 re f " + scene(150, 250, 300, 400));
         },
         {{300, 400}}},
        {"UserUnit",
         [] { return one_page("/MediaBox [0 0 200 150] /UserUnit 2", scene(0, 0, 200, 150)); },
         {{400, 300}}},
        {"TilingPattern", tiling_pattern, {{420, 595}}},
        {"ShadingPattern", shading_pattern, {{420, 595}}},
        {"ImageAsPattern", image_as_pattern, {{612, 792}}},
        {"ExtraQ", [] { return a5_ending_with("Q"); }, {{420, 595}}},
        {"UnclosedArray", [] { return a5_ending_with("[ 1 2"); }, {{420, 595}}},
        {"UnclosedDictionary", [] { return a5_ending_with("<< /A 1"); }, {{420, 595}}},
        {"UnclosedString", [] { return a5_ending_with("(never closed"); }, {{420, 595}}},
        {"SeveralContentStreams", several_streams, {{300, 350}}},
        {"SharedContentStream", shared_stream, {{300, 300}, {300, 300}, {200, 200}}},
        {"AnnotationsAndLinks", annotations_and_links, {{300, 400}}},
        {"ZeroAreaMediaBox",
         [] { return one_page("/MediaBox [0 0 0 0]", scene(0, 0, 612, 792)); },
         {{612, 792}}},

    };
}

class RenderedAsShown : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderedAsShown, BundlePageShowsWhatAReaderShows) {
    test_support::check_bundle_shows_what_readers_show(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderedAsShown, ::testing::ValuesIn(render_cases()),
                         [](const auto& info) { return info.param.name; });

// A link moves with its page: on the turned 400 x 300 page, [200 200 350 250] is shown at
// [200 50 250 200] of the upright 300 x 400 page, which sits centred on A4 at scale 1.
TEST(RenderedAsShownLinks, LinkRectangleMovesWithThePage) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Links";
    fs::create_directories(folder);
    test_support::write_file(folder / "links.pdf", annotations_and_links());
    common::AUTHOR = "A. Clerk";
    platform::PdfDocument doc = platform::open_pdf(run::build_bundle_for_folder(folder));
    auto links = platform::read_links(doc, 2);
    ASSERT_EQ(links.size(), 1u);
    assemble::A4Placement place = assemble::a4_placement(300, 400, false);
    EXPECT_NEAR(links[0].rect.llx, place.tx + 200, 0.01);
    EXPECT_NEAR(links[0].rect.lly, place.ty + 50, 0.01);
    EXPECT_NEAR(links[0].rect.urx, place.tx + 250, 0.01);
    EXPECT_NEAR(links[0].rect.ury, place.ty + 200, 0.01);
    EXPECT_EQ(links[0].target_page_0based, 2);
}

}  // namespace
