/*
 * Exercises the index of a bundle from outside: a plan of entries is laid out into a PDF, and the
 * result is checked against exact positions, fonts and page breaks. The helpers build plans with
 * predictable letters and page ranges. The tests then look at three results that must agree: the
 * link rectangles the call returns, the texts and paths read back from the written file, and the
 * page count estimated without drawing. Coordinates are PDF points with y growing upwards, so a
 * later row has a smaller y.
 */
#include "compose/index_pages.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "compose/wrap.h"
#include "plan/labels.h"
#include "platform/draw/canvas.h"
#include "platform/pdf/pdf.h"
#include "tests/support/page_content.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using compose::LinkRect;
using test_support::DrawnText;
using test_support::PageContent;
using test_support::TempFolder;

// Right edge of the table: an A4 page is 595.2755905511812 points wide, less a margin of 44. The
// first baseline follows in the same way from the height, 841.8897637795277 - 44 =
// 797.8897637795277.
constexpr double RIGHT = 551.2755905511812;
// Tolerance for positions read back from the file. Link rectangles come straight from the call, so
// most checks on them are exact to double precision instead.
constexpr double POS = 1e-3;

// The trailing space of the second line is part of the expected text, as lookups compare whole
// strings. Tests that need a shorter heading take a prefix of these three lines.
const std::vector<std::string> RUN_HEADING = {"INDEX TO TENDER BUNDLE",
                                              "Case Number: ", "Tendered by: J. Ndlovu"};

// Letters count A to Z, then AA, AB and so on, with no zero digit, hence the n - 1 in both steps.
// For 39, 38 % 26 = 12 gives M and 38 / 26 = 1 gives A, so the result is "AM". Zero or less gives
// an empty string.
std::string letter_for(int n) {
    std::string s;
    // The last letter is found first, so each new one goes in at the front.
    for (; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    return s;
}

// Entries of one-page documents, each title given; bundle pages follow on.
plan::Plan plan_of(const std::vector<std::string>& titles) {
    plan::Plan entries;
    int page = 1;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        plan::Entry e;
        e.annexure_letter = letter_for(static_cast<int>(i) + 1);
        e.title = titles[i];
        e.date_str = "30 September 2023";
        e.source_page_count = 2;
        e.start_page_1based = page;
        // The range is inclusive, so each entry takes three bundle pages, one more than its source
        // has: 1-3, then 4-6, then 7-9. The entry at index i starts at page 3 * i + 1, which the
        // expected ranges and link targets below rely on.
        e.end_page_1based = page + 2;
        page += 3;
        entries.push_back(e);
    }
    return entries;
}

// The title is short enough for one line, so the rows have the smallest height. Since the titles
// are all alike, tests tell the rows apart by their letters.
plan::Plan one_line_plan(int count) {
    return plan_of(std::vector<std::string>(static_cast<std::size_t>(count), "Letter.pdf"));
}

// Counts from the finished file, independently of the page numbers in the returned rectangles.
int drawn_pages(const fs::path& file) { return platform::page_count(platform::open_pdf(file)); }

// Texts of one page at the letter column (x = 44) below the rule: the row labels.
std::vector<DrawnText> row_labels(const PageContent& page, double first_row_y) {
    std::vector<DrawnText> out;
    for (const DrawnText& t : page.texts) {
        // The "#" column title has the same x, font and size as a label, so only the height tells
        // them apart: it stands 18 points above the first row. The tolerance on y keeps the first
        // row itself in.
        if (std::abs(t.x - 44) < POS && t.y < first_row_y + POS &&
            t.font == "LiberationSans-Bold" && t.size == 9) {
            out.push_back(t);
        }
    }
    return out;
}

TEST(IndexPages, HeadingBlockAndFirstRowWithTheRunsHeading) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    plan::Plan entries = plan_of({"Letter of demand.pdf", "Affidavit.pdf"});
    std::vector<LinkRect> rects = compose::make_index_pdf(file, entries, RUN_HEADING);
    PageContent page = test_support::read_page(file, 0);

    struct Expected {
        std::string text;
        std::string font;
        double size;
        double x;
        double y;
    };
    // Baselines step down from 797.89 by 16, 12 and 18 points to the column titles, then by 18 to
    // the first row and by 18 again to the second. Titles are expected without their ".pdf".
    const std::vector<Expected> expected = {
        {"INDEX TO TENDER BUNDLE", "LiberationSans-Bold", 12, 44, 797.8897637795277},
        {"Case Number: ", "LiberationSans", 10, 44, 781.8897637795277},
        {"Tendered by: J. Ndlovu", "LiberationSans", 10, 44, 769.8897637795277},
        {"#", "LiberationSans-Bold", 9, 44, 751.8897637795277},
        {"Document", "LiberationSans-Bold", 9, 92, 751.8897637795277},
        {"Filed by", "LiberationSans-Bold", 9, 264.27559055118115, 751.8897637795277},
        {"Date", "LiberationSans-Bold", 9, 369.27559055118115, 751.8897637795277},
        {"Pages", "LiberationSans-Bold", 9, 469.27559055118115, 751.8897637795277},
        {"A.", "LiberationSans-Bold", 9, 44, 733.8897637795277},
        {"Letter of demand", "LiberationSans", 9, 92, 733.8897637795277},
        {"30 September 2023", "LiberationSans", 9, 369.27559055118115, 733.8897637795277},
        {"B.", "LiberationSans-Bold", 9, 44, 715.8897637795277},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.text);
        auto found = test_support::texts_equal_to(page, e.text);
        // The date stands in both rows, so more than one match is allowed; the first match has to
        // be the one in the first row.
        ASSERT_GE(found.size(), 1u);
        EXPECT_EQ(found[0].font, e.font);
        EXPECT_EQ(found[0].size, e.size);
        EXPECT_NEAR(found[0].x, e.x, POS);
        EXPECT_NEAR(found[0].y, e.y, POS);
        EXPECT_EQ(found[0].red + found[0].green + found[0].blue, 0);
    }

    // Page ranges end at the pages column's right edge; with the default offset 1.
    auto range = test_support::texts_equal_to(page, "pp 2-4");
    ASSERT_EQ(range.size(), 1u);
    // Right alignment shows only in the sum of start and width, so the text is measured again here
    // at the size it is drawn in.
    EXPECT_NEAR(range[0].x + platform::text_width("pp 2-4", platform::Font::helvetica, 9), RIGHT,
                POS);
    EXPECT_NEAR(range[0].y, 733.8897637795277, POS);
    EXPECT_EQ(test_support::texts_equal_to(page, "pp 5-7").size(), 1u);

    // One path on the page means one rule and no lines between rows. Its first segment holds the
    // left end and its second the right end.
    ASSERT_EQ(page.paths.size(), 1u);
    const auto& rule = page.paths[0];
    EXPECT_EQ(rule.line_width, 1);
    EXPECT_NEAR(rule.segments.at(0).numbers.at(0), 44, POS);
    EXPECT_NEAR(rule.segments.at(0).numbers.at(1), 745.8897637795277, POS);
    EXPECT_NEAR(rule.segments.at(1).numbers.at(0), RIGHT, POS);

    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].index_page_0based, 0);
    // Link targets are plain bundle pages without the offset: the row printed as "pp 2-4" points
    // to page 1, and the one printed as "pp 5-7" to page 4.
    EXPECT_EQ(rects[0].target_start_page_1based, 1);
    EXPECT_DOUBLE_EQ(rects[0].rect.left, 44);
    EXPECT_DOUBLE_EQ(rects[0].rect.bottom, 720.8897637795277);
    EXPECT_DOUBLE_EQ(rects[0].rect.right, 551.2755905511812);
    // A one-line row reaches from 2 points above its baseline to 13 below it, 11 for the line and
    // 2 more: 733.89 + 2 = 735.89 and 733.89 - 13 = 720.89.
    EXPECT_DOUBLE_EQ(rects[0].rect.top, 735.8897637795277);
    EXPECT_EQ(rects[1].target_start_page_1based, 4);
    EXPECT_DOUBLE_EQ(rects[1].rect.top, 715.8897637795277 + 2);
    // The second rectangle starts at 717.89, which leaves 3 points between the two links.
    EXPECT_LT(rects[1].rect.top, rects[0].rect.bottom);
}

TEST(IndexPages, WithoutHeadingLines) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    std::vector<LinkRect> rects = compose::make_index_pdf(file, one_line_plan(1), {});
    PageContent page = test_support::read_page(file, 0);
    auto titles = test_support::texts_equal_to(page, "Document");
    ASSERT_EQ(titles.size(), 1u);
    // With no heading the column titles move up to the first baseline of the page; the rule stays
    // 6 points and the first row 18 points below them.
    EXPECT_NEAR(titles[0].y, 797.8897637795277, POS);
    EXPECT_NEAR(page.paths.at(0).segments.at(0).numbers.at(1), 791.8897637795277, POS);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_DOUBLE_EQ(rects[0].rect.top, 779.8897637795277 + 2);
}

// How many rows of one height fit on a page under a heading of so many lines.
struct CapacityCase {
    const char* name;
    std::size_t heading_lines;
    int lines_per_row;
    // A row takes 11 points a line plus 7, so 18, 29 or 40. Under the full heading the 38th
    // one-line row has its baseline at 733.89 - 37 * 18 = 67.89; a 39th would come at 49.89 and
    // goes to the next page.
    int rows_per_page;
};
// googletest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

class IndexCapacity : public testing::TestWithParam<CapacityCase> {};

// Tries each capacity from both sides: exactly a full page must stay on one page, and one row more
// must open a second.
TEST_P(IndexCapacity, FullPageThenBreak) {
    const CapacityCase& c = GetParam();
    // Takes a prefix of the heading, so heading_lines must not exceed its three lines.
    std::vector<std::string> heading(RUN_HEADING.begin(), RUN_HEADING.begin() + c.heading_lines);
    // Titles of exactly lines_per_row lines: words each too long to share a line.
    std::string title;
    // At 9 points 25 letters "a" are about 125 points wide, so one word fits the column of 162.28
    // but two do not, and each word gets its own line.
    for (int i = 0; i < c.lines_per_row; ++i) title += (i ? " " : "") + std::string(25, 'a');
    title += ".pdf";
    // Checks the fixture before the layout: with another number of lines the row height, and so
    // the expected capacity, would not apply.
    ASSERT_EQ(
        compose::wrap_text(plan::clean_display_title(title), "Helvetica", 9, 162.27559055118115)
            .size(),
        static_cast<std::size_t>(c.lines_per_row));

    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    for (int extra : {0, 1}) {
        plan::Plan entries = plan_of(
            std::vector<std::string>(static_cast<std::size_t>(c.rows_per_page + extra), title));
        std::vector<LinkRect> rects = compose::make_index_pdf(file, entries, heading);
        EXPECT_EQ(drawn_pages(file), 1 + extra);
        EXPECT_EQ(compose::estimate_index_page_count(entries, heading), 1 + extra);
        // The last row that fits stays on the first page even when another follows it.
        EXPECT_EQ(rects.at(static_cast<std::size_t>(c.rows_per_page) - 1).index_page_0based, 0);
        if (extra) {
            const LinkRect& moved = rects.back();
            EXPECT_EQ(moved.index_page_0based, 1);
            // It stands where the first row of the first page stands.
            EXPECT_DOUBLE_EQ(moved.rect.top, rects.front().rect.top);
            EXPECT_DOUBLE_EQ(moved.rect.bottom, rects.front().rect.bottom);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, IndexCapacity,
                         testing::ValuesIn(std::vector<CapacityCase>{
                             {"RunHeadingOneLine", 3, 1, 38},
                             {"RunHeadingTwoLines", 3, 2, 23},
                             {"RunHeadingThreeLines", 3, 3, 17},
                             {"NoHeadingOneLine", 0, 1, 40},
                             {"OneHeadingLineOneLine", 1, 1, 39},
                         }),
                         [](const testing::TestParamInfo<CapacityCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters, digits or underscores.
                             return info.param.name;
                         });

TEST(IndexPages, ThirtyNinthRowOpensASecondPageWithTheFullHeading) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    plan::Plan entries = one_line_plan(39);
    std::vector<LinkRect> rects = compose::make_index_pdf(file, entries, RUN_HEADING);
    ASSERT_EQ(drawn_pages(file), 2);
    PageContent first = test_support::read_page(file, 0);
    PageContent second = test_support::read_page(file, 1);
    // The first page holds the 38 rows of the capacity table, which leaves one for the second
    // page.
    EXPECT_EQ(row_labels(first, 733.8897637795277).size(), 38u);
    auto labels = row_labels(second, 733.8897637795277);
    ASSERT_EQ(labels.size(), 1u);
    // Letters run on across the page break: row 39 is "AM".
    EXPECT_EQ(labels[0].text, "AM.");
    EXPECT_NEAR(labels[0].y, 733.8897637795277, POS);
    for (const char* text : {"INDEX TO TENDER BUNDLE", "Case Number: ", "Tendered by: J. Ndlovu",
                             "#", "Document", "Filed by", "Date", "Pages"}) {
        EXPECT_EQ(test_support::texts_equal_to(second, text).size(), 1u) << text;
    }
    EXPECT_EQ(second.paths.size(), 1u);
    EXPECT_EQ(rects[38].index_page_0based, 1);
    EXPECT_DOUBLE_EQ(rects[38].rect.bottom, 720.8897637795277);
    EXPECT_DOUBLE_EQ(rects[38].rect.top, 735.8897637795277);
    // The target is 3 * 38 + 1 = 115, unaffected by the row's place on a new index page.
    EXPECT_EQ(rects[38].target_start_page_1based, entries[38].start_page_1based);
}

// An index without rows still has one page, so the estimate must be 1 and not 0, with or without
// heading lines.
TEST(IndexPages, EmptyPlanGivesTheHeadingAlone) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    EXPECT_TRUE(compose::make_index_pdf(file, {}, RUN_HEADING).empty());
    EXPECT_EQ(drawn_pages(file), 1);
    EXPECT_EQ(compose::estimate_index_page_count({}, RUN_HEADING), 1);
    EXPECT_EQ(compose::estimate_index_page_count({}, {}), 1);
    PageContent page = test_support::read_page(file, 0);
    // Three heading lines and five column titles, and no text of any row.
    EXPECT_EQ(page.texts.size(), 3u + 5u);
}

TEST(IndexPages, WrappedTitleSetsTheRowHeight) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    plan::Plan entries =
        plan_of({"Founding affidavit of Thandiwe Mokoena with annexures TM1 to "
                 "TM14 and the confirmatory affidavits.pdf",
                 "Next.pdf"});
    const auto title_lines = compose::wrap_text(plan::clean_display_title(entries[0].title),
                                                "Helvetica", 9, 162.27559055118115);
    // The numbers below assume three lines, 3 * 11 = 33 points, so the test stops here if the
    // title wraps differently.
    ASSERT_EQ(title_lines.size(), 3u);
    std::vector<LinkRect> rects = compose::make_index_pdf(file, entries, RUN_HEADING);
    PageContent page = test_support::read_page(file, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        auto found = test_support::texts_equal_to(page, title_lines[i]);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NEAR(found[0].x, 92, POS);
        EXPECT_NEAR(found[0].y, 733.8897637795277 - 11.0 * static_cast<double>(i), POS);
    }
    // Date and page range stay on the first baseline.
    auto dates = test_support::texts_equal_to(page, "30 September 2023");
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_NEAR(dates[0].y, 733.8897637795277, POS);
    EXPECT_DOUBLE_EQ(rects[0].rect.bottom, 733.8897637795277 - 33 - 2);
    // The next baseline lies 33 + 7 = 40 points lower, at 693.89. The first row's link ends at
    // 698.89 and the next begins at 695.89, the same gap of 3 as between one-line rows.
    EXPECT_NEAR(dates[1].y, 733.8897637795277 - 33 - 7, 1e-9 + POS);
}

TEST(IndexPages, OffsetChangesOnlyThePageRanges) {
    TempFolder tmp;
    std::vector<std::string> titles;
    // Every third title is long, so rows of different heights meet the page break.
    for (int i = 0; i < 60; ++i) {
        titles.push_back(i % 3 ? "Short.pdf"
                               : "A considerably longer document title that wraps onto more lines "
                                 "of the index.pdf");
    }
    plan::Plan entries = plan_of(titles);
    const fs::path one = tmp.path() / "one.pdf";
    const fs::path two = tmp.path() / "two.pdf";
    std::vector<LinkRect> a = compose::make_index_pdf(one, entries, RUN_HEADING, 1);
    std::vector<LinkRect> b = compose::make_index_pdf(two, entries, RUN_HEADING, 2);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].index_page_0based, b[i].index_page_0based);
        // Compared without tolerance: the offset must not enter the layout at all, so both runs
        // have to give the same doubles.
        EXPECT_EQ(a[i].rect.bottom, b[i].rect.bottom);
        EXPECT_EQ(a[i].rect.top, b[i].rect.top);
        EXPECT_EQ(a[i].target_start_page_1based, b[i].target_start_page_1based);
    }
    ASSERT_EQ(drawn_pages(one), drawn_pages(two));
    // Makes sure that the comparison above covers a page break.
    ASSERT_GT(drawn_pages(one), 1);
    PageContent first = test_support::read_page(one, 0);
    PageContent second = test_support::read_page(two, 0);
    EXPECT_EQ(test_support::texts_equal_to(first, "pp 2-4").size(), 1u);
    EXPECT_EQ(test_support::texts_equal_to(second, "pp 3-5").size(), 1u);
    // With offset 2 the printed ranges start at 3, 6, 9 and so on, so no row can read "pp 2-4".
    EXPECT_EQ(test_support::texts_equal_to(second, "pp 2-4").size(), 0u);
}

TEST(IndexPages, EstimateEqualsDrawnPagesOverMixedPlans) {
    // A deterministic table of plans: sizes around page boundaries, titles of one to several
    // lines, long unbroken words, unshowable characters, and filed-by texts that wrap.
    const std::vector<std::string> words = {"Letter",
                                            "of",
                                            "demand",
                                            "Affidavit",
                                            "Annexure",
                                            "Supplementary",
                                            "\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7",
                                            "\u5408\u540C",
                                            "\U0001F4C4",
                                            "2023-01-05",
                                            "Reconsideration-of-the-preliminary-objections"};
    std::uint32_t seed = 7;
    // A fixed seed gives the same plans on each run, so a failing round can be repeated. The
    // unsigned product wraps around by definition, and the low 8 bits are dropped because they
    // repeat after short periods in such a generator. Adding or moving a call changes the plans
    // that follow.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    for (int round = 0; round < 40; ++round) {
        // Gives 0 to 129 entries, so an empty plan is possible, as are plans of several pages.
        const int count = static_cast<int>(next() % 130);
        std::vector<std::string> titles;
        for (int i = 0; i < count; ++i) {
            std::string title;
            // Each fourth round draws up to 39 words a title, the others up to 11. A length of 0
            // leaves the bare title ".pdf".
            const int length = static_cast<int>(next() % (round % 4 == 0 ? 40 : 12));
            for (int w = 0; w < length; ++w) title += (w ? " " : "") + words[next() % words.size()];
            titles.push_back(title + ".pdf");
        }
        plan::Plan entries = plan_of(titles);
        for (plan::Entry& e : entries) {
            if (next() % 5 == 0) e.filed_by = "Applicant's attorneys of record, Durban";
            if (next() % 7 == 0) e.date_str.clear();
        }
        // Heading length cycles through 0 to 3 lines and the offset below through 0 to 2, so over
        // the rounds they meet in all twelve combinations.
        std::vector<std::string> heading(RUN_HEADING.begin(),
                                         RUN_HEADING.begin() + static_cast<long>(round % 4));
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<LinkRect> rects = compose::make_index_pdf(file, entries, heading, round % 3);
        const int pages = drawn_pages(file);
        // The estimate is not given the offset, yet must match for each one, as the offset does
        // not affect the layout.
        EXPECT_EQ(compose::estimate_index_page_count(entries, heading), pages);
        if (!rects.empty()) {
            // The last row stands on the last page, so no page without rows follows it. An empty
            // plan has no last rectangle to ask.
            EXPECT_EQ(rects.back().index_page_0based + 1, pages);
        }
        for (std::size_t i = 1; i < rects.size(); ++i) {
            if (rects[i].index_page_0based == rects[i - 1].index_page_0based) {
                EXPECT_LT(rects[i].rect.top, rects[i - 1].rect.bottom);  // never overlap
            } else {
                // A new page follows directly on the one before, so no index page is skipped and
                // the rows keep the plan's order.
                EXPECT_EQ(rects[i].index_page_0based, rects[i - 1].index_page_0based + 1);
            }
        }
    }
}

TEST(IndexPages, TitlesInOtherScriptsUseTheBuiltInFontsAndKeepTheRowLayout) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    plan::Plan entries = plan_of(
        {"\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7.pdf", "\u5408\u540C.pdf", "Notes.pdf"});
    const std::vector<LinkRect> rects = compose::make_index_pdf(file, entries, RUN_HEADING);
    ASSERT_EQ(rects.size(), 3u);
    // The first row is still 18 points high, although its title is drawn in another font.
    EXPECT_NEAR(rects[1].rect.top, 715.8897637795277 + 2, POS);
    PageContent page = test_support::read_page(file, 0);
    std::vector<std::string> title_fonts;
    for (const DrawnText& t : page.texts) {
        // Selects the title column at x = 92. The limit of 740 lies between the column title
        // "Document" at 751.89 and the first row at 733.89.
        if (std::abs(t.x - 92) < POS && t.y < 740) title_fonts.push_back(t.font);
    }
    ASSERT_EQ(title_fonts.size(), 3u);
    // A part of the name is enough here, while the Latin title must match its font name exactly.
    EXPECT_NE(title_fonts[0].find("DejaVuSans"), std::string::npos);
    EXPECT_NE(title_fonts[1].find("DroidSansFallback"), std::string::npos);
    EXPECT_EQ(title_fonts[2], "LiberationSans");
}

TEST(IndexPages, EveryLineOfACellIsInTheFontsOfTheWholeCell) {
    // The second line, "lease agreement of 2024", is Latin alone but drawn, like the first, in
    // DejaVu Sans, in which the cell was measured.
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    const std::string title =
        "Warehouse at \u0141\u00F3d\u017A Kaliska station lease agreement of 2024";
    const std::vector<std::string> lines =
        compose::wrap_text(title, "Helvetica", 9, 162.27559055118115);
    ASSERT_EQ(lines.size(), 2u);
    // Taken alone, the second line would get the standard fonts. Without this the test could pass
    // even if fonts were chosen line by line.
    ASSERT_EQ(platform::text_fonts_for(lines[1]), platform::TextFonts::standard);
    compose::make_index_pdf(file, plan_of({title + ".pdf"}), RUN_HEADING);
    PageContent page = test_support::read_page(file, 0);
    std::vector<std::string> title_fonts;
    for (const DrawnText& t : page.texts) {
        if (std::abs(t.x - 92) < POS && t.y < 740) title_fonts.push_back(t.font);
    }
    ASSERT_EQ(title_fonts.size(), 2u);
    for (const std::string& font : title_fonts) {
        EXPECT_NE(font.find("DejaVuSans"), std::string::npos) << font;
    }
}

TEST(IndexPages, ReplacesAnExistingFileAndReportsAnUnwritablePath) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    // The old content cannot be opened as a PDF, so the page count below succeeds only if the file
    // was replaced.
    test_support::write_file(file, "not a pdf");
    compose::make_index_pdf(file, one_line_plan(2), RUN_HEADING);
    EXPECT_EQ(drawn_pages(file), 1);
    // The folder "no" does not exist, and the call reports this by throwing instead of creating
    // it.
    EXPECT_THROW(
        compose::make_index_pdf(tmp.path() / "no" / "index.pdf", one_line_plan(1), RUN_HEADING),
        platform::CanvasError);
}

}  // namespace
