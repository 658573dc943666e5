/*
 * Checks how pages are fitted onto A4, first as arithmetic and then on whole PDFs. Two tables of
 * cases cover the scale and offsets that place a page on the sheet, and the matrices between a
 * rotated page as shown and its stored coordinates. The remaining tests build small PDFs in a
 * temporary folder, normalise them in place and read the result back through the platform's PDF
 * functions, or check that a failed run leaves its input alone.
 */
#include "assemble/fit_to_a4.h"

#include <gtest/gtest.h>

#include "assemble/page_geometry.h"
#include "compose/sheet_size.h"
#include "platform/pdf/pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::TempFolder;

struct PlacementCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    double w, h;
    // Matters only for pages smaller than A4: the same A5 page stays at scale 1 with wide margins
    // when false, and grows by 1.4142 when true.
    bool enlarge;
    double scale, tx, ty;
};

class A4Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(A4Placement, ScalesAndCentres) {
    const PlacementCase& c = GetParam();
    assemble::A4Placement p = assemble::a4_placement(c.w, c.h, c.enlarge);
    // The tolerances match the rounding of the table: scales are given to about four decimals,
    // offsets to about one.
    EXPECT_NEAR(p.scale, c.scale, 1e-3);
    EXPECT_NEAR(p.tx, c.tx, 0.1);
    EXPECT_NEAR(p.ty, c.ty, 0.1);
}

// Letter shows the rule: the tighter side sets the scale, 595.28 / 612 = 0.9727, and the height
// left over is split evenly, (841.89 - 792 * 0.9727) / 2 = 35.8.
INSTANTIATE_TEST_SUITE_P(
    PageSizes, A4Placement,
    ::testing::Values(PlacementCase{"A4", 595.27557, 841.88977, false, 1, 0, 0},
                      PlacementCase{"Landscape", 841.8897637795277, 595.2755905511812, false,
                                    0.7071, 0, 210.5},
                      PlacementCase{"Letter", 612, 792, false, 0.9727, 0, 35.8},
                      PlacementCase{"A5Kept", 419.5, 595.3, false, 1, 87.9, 123.3},
                      PlacementCase{"A5Enlarged", 419.5, 595.3, true, 1.4142, 0.97, 0},
                      PlacementCase{"A3", 841.89, 1190.55, false, 0.7071, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShownCase {
    int rotation;
    double width, height;
    // Where the shown page's top-right corner lies in the page's own coordinates.
    double corner_x, corner_y;
};

class ShownPage : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownPage, TopRightCornerOfTheShownPage) {
    const ShownCase& c = GetParam();
    // The box is 300 by 400 and starts at (10, 20), not at the origin, so a matrix that ignored
    // the box's offset or mixed up its sides would miss the expected corner.
    assemble::ShownPage s = assemble::shown_page({10, 20, 310, 420}, c.rotation);
    EXPECT_DOUBLE_EQ(s.width, c.width);
    EXPECT_DOUBLE_EQ(s.height, c.height);
    const platform::PdfMatrix& m = s.shown_to_page;
    // A PDF matrix maps x to a*x + c*y + e and y to b*x + d*y + f. Turned by 270, the shown corner
    // (400, 300) must land on the stored bottom right, (310, 20).
    EXPECT_DOUBLE_EQ(m.a * s.width + m.c * s.height + m.e, c.corner_x);
    EXPECT_DOUBLE_EQ(m.b * s.width + m.d * s.height + m.f, c.corner_y);
    // page_to_shown undoes shown_to_page.
    platform::PdfMatrix id = assemble::then(s.shown_to_page, s.page_to_shown);
    EXPECT_DOUBLE_EQ(id.a, 1);
    EXPECT_DOUBLE_EQ(id.b, 0);
    EXPECT_DOUBLE_EQ(id.e, 0);
    EXPECT_DOUBLE_EQ(id.f, 0);
}

// Turned clockwise by 90 the stored top-left corner (10, 420) is shown at the top right.
INSTANTIATE_TEST_SUITE_P(
    Rotations, ShownPage,
    ::testing::Values(ShownCase{0, 300, 400, 310, 420}, ShownCase{90, 400, 300, 10, 420},
                      ShownCase{180, 300, 400, 10, 20}, ShownCase{270, 400, 300, 310, 20}),
    [](const auto& info) { return "Rotate" + std::to_string(info.param.rotation); });

// Every page stays: one without area is shown at the readers' default size (US Letter), so
// bookmarks and index links keep their targets; outline items without a title or target are
// dropped with their children kept.
TEST(NormalizeToA4, PagesWithoutAreaStayAndTargetsHold) {
    TempFolder tmp;
    RawPdf pdf;
    // Objects refer to each other by number, and numbers follow the order of these calls, so
    // adding one in the middle means renumbering the references.
    pdf.add("<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>");            // 1
    pdf.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");  // 2
    // The link names its target by page index, 3 for the fourth page, not by object reference, so
    // it would go astray if a page were dropped.
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Annots [<< /Type /Annot "
        "/Subtype /Link /Rect [44 700 551 720] /A << /S /GoTo /D [3 /Fit] >> >>] >>");  // 3
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 842] >>");                   // 4
    // The corners are swapped, yet the box spans 612 by 792 and so has an area.
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] >>");            // 5: reversed
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1190.55 841.89] >>");     // 6
    pdf.add("<< /Type /Outlines /First 8 0 R /Last 10 0 R /Count 3 >>");           // 7
    pdf.add("<< /Title (First) /Parent 7 0 R /Next 9 0 R /Dest [3 0 R /Fit] >>");  // 8
    pdf.add(
        "<< /Title () /Parent 7 0 R /Prev 8 0 R /Next 10 0 R /Dest [5 0 R /Fit] "
        "/First 11 0 R /Last 11 0 R /Count 1 >>");                                // 9
    pdf.add("<< /Title (Last) /Parent 7 0 R /Prev 9 0 R /Dest [6 0 R /Fit] >>");  // 10
    pdf.add("<< /Title (Orphan) /Parent 9 0 R /Dest [4 0 R /Fit] >>");            // 11
    pdf.write(tmp.path() / "in.pdf", "/Root 1 0 R");

    // Input and output are the same path, so the source is replaced by its result.
    fs::path out = assemble::normalize_pdf_to_a4_preserve_bookmarks(tmp.path() / "in.pdf",
                                                                    tmp.path() / "in.pdf", false);
    EXPECT_EQ(out, tmp.path() / "in.pdf");
    platform::PdfDocument doc = platform::open_pdf(out);
    ASSERT_EQ(platform::page_count(doc), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(platform::media_box(doc, i).urx, compose::A4_WIDTH, 1e-3);
    }
    // The page without area is drawn as a Letter page, shrunk onto A4 like any other.
    EXPECT_NE(
        platform::page_content(doc, 1).find("q 0.9726725 0 0 0.9726725 0 35.766559 cm /TBPage Do"),
        std::string::npos)
        << platform::page_content(doc, 1);
    auto links = platform::read_links(doc, 0);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target_page_0based, 3);
    auto outline = platform::read_outline(doc);
    // The item between First and Last is gone, and its child now hangs under First, the item
    // before it, still one level down.
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].title, "First");
    ASSERT_EQ(outline[0].children.size(), 1u);
    EXPECT_EQ(outline[0].children[0].title, "Orphan");
    EXPECT_EQ(outline[0].children[0].page_0based, 1);
    EXPECT_EQ(outline[1].title, "Last");
    EXPECT_EQ(outline[1].page_0based, 3);
    // Counts the folder's entries: only in.pdf may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST(NormalizeToA4, FailedReadLeavesTheFileAsItWas) {
    TempFolder tmp;
    test_support::write_file(tmp.path() / "bundle.pdf", "not a pdf");
    EXPECT_THROW(assemble::normalize_pdf_to_a4_preserve_bookmarks(tmp.path() / "bundle.pdf",
                                                                  tmp.path() / "bundle.pdf", false),
                 platform::PdfError);
    // Input and output are one path here too, so nothing may be written to it before the read has
    // succeeded.
    EXPECT_EQ(test_support::read_file(tmp.path() / "bundle.pdf"), "not a pdf");
}

}  // namespace
