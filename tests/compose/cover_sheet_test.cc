/*
 * Checks the cover sheet by drawing it from an entry, saving it as a PDF and reading the first
 * page's texts and paths back, so the expectations rest on what the file holds. Most tests go
 * through draw and then rows_of, which sorts the texts into label and value rows by their x
 * position. The rows are then compared with LABELS by index, which is why their number is asserted
 * before they are indexed. Positions are in points from the page's bottom left, so a later row has
 * a smaller y. The cases run from a full entry through empty, wrapped and overlong values to other
 * scripts.
 */
#include "compose/cover_sheet.h"

#include <gtest/gtest.h>

#include "compose/wrap.h"
#include "plan/labels.h"
#include "plan/metadata.h"
#include "platform/draw/canvas.h"
#include "platform/pdf/pdf.h"
#include "tests/support/page_content.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::DrawnText;
using test_support::PageContent;
using test_support::TempFolder;

// A4 in points: 210 mm / 25.4 x 72 = 595.2756 wide, and 297 mm gives 841.8898 high.
constexpr double W = 595.2755905511812;
constexpr double H = 841.8897637795277;
// Baseline of the first row, 176 points below the top edge (841.89 - 176 = 665.89) and 24 below
// the top of the box at 689.89.
constexpr double FIRST_ROW = 665.8897637795277;
// Tolerance in points. Coordinates come back from decimal text in the PDF, so they need not match
// the doubles here to the last digit.
constexpr double POS = 1e-3;

// In the order the rows are drawn. The tests use the index as the row number, so a label added or
// moved here shifts the baselines expected below it and the fixed indices: 1 title, 4 page range,
// 5 tendered by, 11 subject, 16 digest.
const std::vector<std::string> LABELS = {
    "Annexure:",     "Document title:", "Filed by:",  "Date:",     "Page range:",
    "Tendered by:",  "Source pages:",   "File size:", "Time:",     "PDF title:",
    "PDF author:",   "PDF subject:",    "Creator:",   "Producer:", "PDF created:",
    "PDF modified:", "SHA-256:"};

// Every value here is short enough for one line, so the rows keep their plain 16-point pitch; a
// test that wants wrapping replaces one field. Pages 1 to 4 are four for a source of three, as the
// cover sheet counts too.
plan::Entry full_entry() {
    plan::Entry e;
    e.annexure_letter = "A";
    e.title = "Letter of demand.pdf";
    e.date_str = "14 March 2024";
    e.source_page_count = 3;
    e.start_page_1based = 1;
    e.end_page_1based = 4;
    e.file_size_bytes = 48213;
    e.file_modified_str = "14 March 2024 09:12 AM";
    e.pdf_title = "Letter of demand";
    e.pdf_author = "Harbour Legal";
    e.pdf_subject = "Unpaid invoices";
    e.pdf_creator = "Writer";
    e.pdf_producer = "LibreOffice 7.5";
    e.pdf_creation_date = "14 March 2024";
    e.pdf_mod_date = "15 March 2024";
    e.sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    return e;
}

// Streams are left uncompressed in the saved file that read_page parses. The content returned is
// that of the first page alone, so a test that must rule out a second page asks for the count
// through `pages`. A second call with the same folder writes over the same cover.pdf.
PageContent draw(const plan::Entry& entry, const std::string& tendered_by, int offset,
                 const fs::path& folder, int* pages = nullptr) {
    platform::PdfDocument doc = compose::make_annexure_cover_pdf(entry, tendered_by, offset);
    if (pages != nullptr) *pages = platform::page_count(doc);
    const fs::path file = folder / "cover.pdf";
    platform::write_pdf(doc, file, {.compress_streams = false});
    return test_support::read_page(file, 0);
}

// The label text of each row and the value lines drawn at the value column, per row.
struct Row {
    DrawnText label;
    std::vector<DrawnText> values;
};

// Relies on the drawing order: a text at x 88 opens a row, and texts at x 215 join the latest one,
// whatever their y. Texts starting elsewhere are passed over, among them the centred headings and
// any later font run of a value line, so a line in several fonts counts once, by its first run. A
// value ahead of the first label throws, as it has no row to join.
std::vector<Row> rows_of(const PageContent& page) {
    std::vector<Row> rows;
    for (const DrawnText& t : page.texts) {
        if (std::abs(t.x - 88) < POS) {
            rows.push_back({t, {}});
        } else if (std::abs(t.x - 215) < POS) {
            if (rows.empty()) throw std::runtime_error("value before any label");
            rows.back().values.push_back(t);
        }
    }
    return rows;
}

TEST(CoverSheet, OnePageOfA4) {
    TempFolder tmp;
    platform::PdfDocument doc = compose::make_annexure_cover_pdf(full_entry(), "J. Ndlovu");
    ASSERT_EQ(platform::page_count(doc), 1);
    platform::PdfBox box = platform::media_box(doc, 0);
    EXPECT_NEAR(box.llx, 0, POS);
    EXPECT_NEAR(box.lly, 0, POS);
    EXPECT_NEAR(box.urx, W, POS);
    EXPECT_NEAR(box.ury, H, POS);
}

TEST(CoverSheet, SeventeenRowsSixteenPointsApart) {
    TempFolder tmp;
    const plan::Entry e = full_entry();
    PageContent page = draw(e, "J. Ndlovu", 0, tmp.path());
    std::vector<Row> rows = rows_of(page);
    ASSERT_EQ(rows.size(), LABELS.size());

    // One per label, in the same order. The empty third one says that "Filed by:" has no value
    // drawn even for a full entry.
    const std::vector<std::string> values = {"A",
                                             plan::clean_display_title(e.title),
                                             "",
                                             "14 March 2024",
                                             "pp 1-4",
                                             "J. Ndlovu",
                                             "3",
                                             plan::format_bytes(e.file_size_bytes),
                                             "14 March 2024 09:12 AM",
                                             "Letter of demand",
                                             "Harbour Legal",
                                             "Unpaid invoices",
                                             "Writer",
                                             "LibreOffice 7.5",
                                             "14 March 2024",
                                             "15 March 2024",
                                             e.sha256};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(LABELS[k]);
        const double baseline = FIRST_ROW - 16.0 * static_cast<double>(k);
        EXPECT_EQ(rows[k].label.text, LABELS[k]);
        EXPECT_EQ(rows[k].label.font, "LiberationSans-Bold");
        EXPECT_EQ(rows[k].label.size, 10);
        EXPECT_NEAR(rows[k].label.y, baseline, POS);
        // An empty value must draw no text at all, yet the row keeps its 16 points, as the next
        // baseline is still computed from k.
        if (values[k].empty()) {
            EXPECT_TRUE(rows[k].values.empty());
            continue;
        }
        ASSERT_EQ(rows[k].values.size(), 1u);
        EXPECT_EQ(rows[k].values[0].text, values[k]);
        EXPECT_EQ(rows[k].values[0].font, "LiberationSans");
        // The digest is set smaller to stay on one line: 64 hex digits of at most 4.45 points at
        // size 8 take no more than 284.7 of the 292.28-point column, while at size 10 this digest
        // would need about 340.
        EXPECT_EQ(rows[k].values[0].size, k == 16 ? 8 : 10);
        EXPECT_NEAR(rows[k].values[0].y, baseline, POS);
    }
    EXPECT_NEAR(rows.back().label.y, 409.8897637795277, POS);
}

TEST(CoverSheet, FixedTextsRulesAndBox) {
    TempFolder tmp;
    PageContent page = draw(full_entry(), "J. Ndlovu", 0, tmp.path());
    struct Fixed {
        std::string text;
        std::string font;
        platform::Font measured_in;
        double size;
        double y;
    };
    // The first three baselines hang from the top edge (60, 98 and 124 points below it), the last
    // stands 30 above the bottom.
    const std::vector<Fixed> fixed = {
        {"ANNEXURE COVER SHEET", "LiberationSans-Bold", platform::Font::helvetica_bold, 11,
         781.8897637795277},
        {"Annexure A", "LiberationSans-Bold", platform::Font::helvetica_bold, 18,
         743.8897637795277},
        {"Tender Bundle Document Summary", "LiberationSans", platform::Font::helvetica, 10,
         717.8897637795277},
        {"This cover sheet forms part of the annexure and identifies the document immediately "
         "following.",
         "LiberationSans-Italic", platform::Font::helvetica_oblique, 9, 30},
    };
    for (const Fixed& f : fixed) {
        SCOPED_TRACE(f.text);
        // Matches whole texts, so "Annexure A" finds the heading alone and not the first row,
        // which is drawn as "Annexure:" and "A".
        auto found = test_support::texts_equal_to(page, f.text);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].font, f.font);
        EXPECT_EQ(found[0].size, f.size);
        EXPECT_NEAR(found[0].y, f.y, POS);
        // Centred on the page: the measure of the canvas (checked against the AFM widths there).
        const double width = platform::text_width(f.text, f.measured_in, f.size);
        EXPECT_NEAR(found[0].x + width / 2, W / 2, POS);
    }

    // The paths are told apart by drawing order alone: top rule, box, footer rule. In a rule,
    // segment 0 holds the start point and segment 1 the end point, each as x, y.
    ASSERT_EQ(page.paths.size(), 3u);
    const auto& top_rule = page.paths[0];
    EXPECT_EQ(top_rule.line_width, 1);
    EXPECT_NEAR(top_rule.segments.at(0).numbers.at(0), 60, POS);
    EXPECT_NEAR(top_rule.segments.at(0).numbers.at(1), 773.8897637795277, POS);
    EXPECT_NEAR(top_rule.segments.at(1).numbers.at(0), W - 60, POS);

    const auto& box = page.paths[1];
    EXPECT_EQ(box.line_width, 1);
    // The box must be stroked; a path that is merely filled or clipped has neither S nor s as its
    // operator.
    EXPECT_NE(box.paint.find_first_of("Ss"), std::string::npos);
    double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
    // Takes the extremes over all coordinate pairs, so the outline may start at any corner and run
    // either way round.
    for (const auto& seg : box.segments) {
        for (std::size_t i = 0; i + 1 < seg.numbers.size(); i += 2) {
            min_x = std::min(min_x, seg.numbers[i]), max_x = std::max(max_x, seg.numbers[i]);
            min_y = std::min(min_y, seg.numbers[i + 1]),
            max_y = std::max(max_y, seg.numbers[i + 1]);
        }
    }
    EXPECT_NEAR(min_x, 70, POS);
    EXPECT_NEAR(max_x, W - 70, POS);
    EXPECT_NEAR(min_y, 330, POS);
    EXPECT_NEAR(max_y, 689.8897637795277, POS);

    const auto& footer_rule = page.paths[2];
    EXPECT_NEAR(footer_rule.line_width, 0.8, POS);
    EXPECT_NEAR(footer_rule.segments.at(0).numbers.at(1), 46, POS);
    EXPECT_NEAR(footer_rule.segments.at(1).numbers.at(0), W - 60, POS);

    for (const DrawnText& t : page.texts) {
        EXPECT_EQ(t.red + t.green + t.blue, 0) << t.text;  // no colour is set
    }
}

TEST(CoverSheet, EmptyMetadataStillShowsEveryLabel) {
    TempFolder tmp;
    plan::Entry e;
    e.annexure_letter = "B";
    e.title = "x.pdf";
    PageContent page = draw(e, "", 0, tmp.path());
    std::vector<Row> rows = rows_of(page);
    ASSERT_EQ(rows.size(), LABELS.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].label.text, LABELS[k]);
        EXPECT_NEAR(rows[k].label.y, FIRST_ROW - 16.0 * static_cast<double>(k), POS);
    }
    // With no text at the value column these rows stay empty, though their labels are drawn in
    // place.
    EXPECT_TRUE(rows[5].values.empty());   // empty tendered-by
    EXPECT_TRUE(rows[16].values.empty());  // no digest
}

struct OffsetCase {
    const char* name;
    int offset;
    std::string range;
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure.
void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

class CoverPageRange : public testing::TestWithParam<OffsetCase> {};

// The offset is added to both ends of the entry's range 1 to 4: with 12 index pages in front, 1 +
// 12 = 13 and 4 + 12 = 16.
TEST_P(CoverPageRange, ShowsVisibleNumbers) {
    TempFolder tmp;
    PageContent page = draw(full_entry(), "", GetParam().offset, tmp.path());
    std::vector<Row> rows = rows_of(page);
    ASSERT_GE(rows.size(), 5u);
    ASSERT_EQ(rows[4].values.size(), 1u);
    EXPECT_EQ(rows[4].values[0].text, GetParam().range);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, CoverPageRange,
    testing::ValuesIn(std::vector<OffsetCase>{{"Default", 0, "pp 1-4"},
                                              {"OneIndexPage", 1, "pp 2-5"},
                                              {"ManyIndexPages", 12, "pp 13-16"}}),
    [](const testing::TestParamInfo<OffsetCase>& info) { return info.param.name; });

TEST(CoverSheet, WrappedTitleMovesLaterRowsDown) {
    TempFolder tmp;
    plan::Entry e = full_entry();
    // About 75 characters of Helvetica 10 fill the 292-point value column; this takes three lines.
    e.title =
        "Supplementary affidavit of Thandiwe Mokoena in support of the urgent application for "
        "interim relief against Coastal Freight Holdings.pdf";
    PageContent page = draw(e, "J. Ndlovu", 0, tmp.path());
    std::vector<Row> rows = rows_of(page);
    ASSERT_EQ(rows.size(), LABELS.size());
    ASSERT_EQ(rows[1].values.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Lines within a value are 12 points apart, and the first shares its label's baseline.
        EXPECT_NEAR(rows[1].values[i].y, FIRST_ROW - 16 - 12.0 * static_cast<double>(i), POS);
        EXPECT_LE(platform::text_width(rows[1].values[i].text, platform::Font::helvetica, 10),
                  292.27559055118115);
    }
    for (std::size_t k = 2; k < rows.size(); ++k) {
        // A row takes 16 points plus 12 for each line beyond the first, so three title lines push
        // the later rows down by 24: "Filed by:" goes from 633.89 to 609.89.
        EXPECT_NEAR(rows[k].label.y, FIRST_ROW - 16.0 * static_cast<double>(k) - 24, POS);
    }
}

TEST(CoverSheet, LongValuesRunPastTheBoxOnOnePage) {
    TempFolder tmp;
    plan::Entry e = full_entry();
    // Seven extra value lines in total, the fewest that put the digest row below the box: a
    // word of 52 x 7 + 1 a's (52 of 5.56 fit in 292.28) takes eight lines.
    e.pdf_subject = std::string(52 * 7 + 1, 'a');
    // Confirms the count of lines first, so that a change in wrapping fails here and not as an
    // unexplained shift of the digest row.
    ASSERT_EQ(compose::wrap_text(e.pdf_subject, "Helvetica", 10, 292.27559055118115).size(), 8u);
    int pages = 0;
    PageContent page = draw(e, "", 0, tmp.path(), &pages);
    EXPECT_EQ(pages, 1);
    std::vector<Row> rows = rows_of(page);
    ASSERT_EQ(rows.size(), LABELS.size());
    EXPECT_EQ(rows[11].values.size(), 8u);
    // Seven extra lines of 12 take 84 points: 409.89 - 84 = 325.89, just under the box's lower
    // edge at 330. Six would leave the row at 337.89, still inside.
    EXPECT_NEAR(rows[16].label.y, 325.8897637795277, POS);
    EXPECT_NEAR(rows[16].values.at(0).y, 325.8897637795277, POS);
}

TEST(CoverSheet, HugeValueStaysOnePageAndKeepsTheRowsAboveIt) {
    TempFolder tmp;
    plan::Entry e = full_entry();
    std::string subject;
    for (int i = 0; i < 40000; ++i) subject += "word ";  // some 7,000 lines, far below the page
    e.pdf_subject = subject;
    int pages = 0;
    PageContent page = draw(e, "", 0, tmp.path(), &pages);
    EXPECT_EQ(pages, 1);
    std::vector<Row> rows = rows_of(page);
    // Rows up to the subject must be there; those after it would fall thousands of points below
    // the page, so nothing is asked of them.
    ASSERT_GE(rows.size(), 12u);
    EXPECT_NEAR(rows[11].label.y, FIRST_ROW - 16 * 11, POS);
    EXPECT_EQ(rows[10].label.text, "PDF author:");
    for (const Row& row : rows) {
        // Lines far below the page must not be written. From the subject's baseline at 489.89, 12
        // points a line, the 43rd line stands at -14.11 and the 44th would be at -26.11, so at
        // most 43 of the thousands may appear.
        for (const DrawnText& t : row.values) EXPECT_GT(t.y, -20);
    }
}

TEST(CoverSheet, TwoLetterAnnexureAndTitleInOtherScripts) {
    TempFolder tmp;
    plan::Entry e = full_entry();
    e.annexure_letter = "AA";
    e.title = "\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7 \u5408\u540C \U0001F4C4.pdf";
    PageContent page = draw(e, "Z\u00F6e \u00C5berg", 0, tmp.path());
    auto heading = test_support::texts_equal_to(page, "Annexure AA");
    ASSERT_EQ(heading.size(), 1u);
    std::vector<Row> rows = rows_of(page);
    ASSERT_EQ(rows.size(), LABELS.size());
    EXPECT_EQ(rows[0].values.at(0).text, "AA");
    // The title is drawn in the built-in fonts, one run per font, from the value column on; the
    // Latin name stays in Helvetica. (What the title extracts as is checked in scripts_test.cc.)
    ASSERT_FALSE(rows[1].values.empty());
    // Looks for the name inside the font's full name, which may carry more than the family. This
    // run is the Greek start of the title, the one standing at the value column.
    EXPECT_NE(rows[1].values[0].font.find("DejaVuSans"), std::string::npos);
    EXPECT_NEAR(rows[1].values[0].x, 215, POS);
    EXPECT_EQ(rows[5].values.at(0).font, "LiberationSans");
    // The accented letters must not split the name into runs or move it to another font.
    EXPECT_EQ(rows[5].values.at(0).text, "Z\u00F6e \u00C5berg");
}

}  // namespace
