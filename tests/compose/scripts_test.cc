// Names in the scripts a bundle meets, drawn on an index and on a cover sheet, read back with a
// second reader: each extracts exactly as written, wrapped names stay inside their column, and the
// lines of a right-to-left title run right to left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "compose/cover_sheet.h"
#include "compose/index_pages.h"
#include "compose/wrap.h"
#include "platform/pdf/pdf.h"
#include "platform/text/text.h"
#include "tests/support/extracted_text.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::ExtractedLine;
using test_support::TempFolder;

constexpr double INDEX_TITLE_X = 92;
constexpr double INDEX_TITLE_WIDTH = 162.27559055118115;
constexpr double COVER_VALUE_X = 215;
constexpr double COVER_VALUE_WIDTH = 292.27559055118115;
const std::vector<std::string> RUN_HEADING = {"INDEX TO TENDER BUNDLE",
                                              "Case Number: ", "Tendered by: J. Ndlovu"};
// The reader's boxes come from the fonts' widths in the file, rounded to its own precision.
constexpr double READER = 0.05;

struct ScriptName {
    const char* name;
    std::string text;
    bool right_to_left = false;
};
void PrintTo(const ScriptName& c, std::ostream* os) { *os << c.name; }

const std::vector<ScriptName> NAMES = {
    {"Polish", "\u0141ukasz Kowalski o\u015Bwiadczenie"},
    {"Czech", "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148"},
    {"Turkish", "\u00D6zt\u00FCrk \u015Firketi I\u011Fd\u0131r"},
    {"Vietnamese", "H\u1EE3p \u0111\u1ED3ng thu\u00EA nh\u00E0"},
    {"Greek",
     "\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7 \u03BC\u03AF\u03C3\u03B8\u03C9\u03C3\u03B7\u03C2"},
    {"Russian",
     "\u0414\u043E\u0433\u043E\u0432\u043E\u0440 \u043F\u043E\u0441\u0442\u0430\u0432\u043A\u0438"},
    {"Chinese", "\u79DF\u8D41\u5408\u540C\u526F\u672C"},
    {"Japanese", "\u5951\u7D04\u66F8\u306E\u5199\u3057"},
    {"Korean", "\uC784\uB300 \uACC4\uC57D\uC11C"},
    {"Symbols", "Fee \u2265 \u20AC5 \u2122 \u2022 \u00B1"},
    {"LatinWithCyrillic", "Invoice \u0421\u0447\u0451\u0442 42"},
    {"LatinWithChinese", "Contract \u5408\u540C 2024"},
    {"Hebrew", "\u05D7\u05D5\u05D6\u05D4 \u05E9\u05DB\u05D9\u05E8\u05D5\u05EA", true},
    {"Arabic", "\u0639\u0642\u062F \u0625\u064A\u062C\u0627\u0631", true},
    {"Devanagari", "\u0939\u093F\u0928\u094D\u0926\u0940 \u0905\u0928\u0941\u092C\u0902\u0927"},
};

class Scripts : public testing::TestWithParam<ScriptName> {};

std::string name_of(const testing::TestParamInfo<ScriptName>& info) { return info.param.name; }

plan::Entry entry_titled(const std::string& title) {
    plan::Entry e;
    e.annexure_letter = "A";
    e.title = title + ".pdf";
    e.date_str = "5 January 2024";
    e.source_page_count = 2;
    e.start_page_1based = 1;
    e.end_page_1based = 3;
    e.sha256 = std::string(64, 'a');
    return e;
}

fs::path cover_file(const plan::Entry& entry, const std::string& tendered_by,
                    const fs::path& folder) {
    platform::PdfDocument doc = compose::make_annexure_cover_pdf(entry, tendered_by);
    const fs::path file = folder / "cover.pdf";
    platform::write_pdf(doc, file, {});
    return file;
}

// The extracted lines that start at x, below the column titles of an index page (those stand
// 90 points from the top), in the reader's order.
std::vector<ExtractedLine> lines_at(const std::vector<ExtractedLine>& lines, double x) {
    std::vector<ExtractedLine> out;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out), [&](const ExtractedLine& l) {
        return std::abs(l.x_min - x) < 0.5 && l.y_min > 95;
    });
    return out;
}

std::vector<std::string> texts_of(const std::vector<ExtractedLine>& lines) {
    std::vector<std::string> out;
    for (const ExtractedLine& l : lines) out.push_back(l.text);
    return out;
}

TEST_P(Scripts, IndexRowExtractsAsWritten) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "index.pdf";
    compose::make_index_pdf(file, {entry_titled(GetParam().text)},
                            {RUN_HEADING[0], RUN_HEADING[1], "Tendered by: " + GetParam().text});
    const auto lines = test_support::extracted_lines(file, 1);
    EXPECT_EQ(texts_of(lines_at(lines, INDEX_TITLE_X)), std::vector<std::string>{GetParam().text});
    std::vector<std::string> heading;
    for (const ExtractedLine& l : lines) {
        if (std::abs(l.x_min - 44) < 0.5 && l.y_min < 95) heading.push_back(l.text);
    }
    EXPECT_EQ(heading.at(2), "Tendered by: " + GetParam().text);
}

TEST_P(Scripts, CoverSheetRowsExtractAsWritten) {
    TempFolder tmp;
    plan::Entry e = entry_titled(GetParam().text);
    e.pdf_title = GetParam().text;
    e.pdf_author = GetParam().text;
    e.pdf_subject = GetParam().text + " 2";
    const fs::path file = cover_file(e, GetParam().text, tmp.path());
    const std::vector<std::string> values =
        texts_of(lines_at(test_support::extracted_lines(file, 1), COVER_VALUE_X));
    // Title, tendered by, PDF title, author and subject, among the rows' values in order.
    const std::vector<std::string> expected = {"A",
                                               GetParam().text,
                                               "5 January 2024",
                                               "pp 1-3",
                                               GetParam().text,
                                               "2",
                                               "0 bytes",
                                               GetParam().text,
                                               GetParam().text,
                                               GetParam().text + " 2",
                                               std::string(64, 'a')};
    EXPECT_EQ(values, expected);
}

// Left-to-right names only: for right-to-left text the reader's boxes are not the glyphs' own.
class LeftToRightScripts : public Scripts {};

TEST_P(LeftToRightScripts, LongNamesWrapInsideTheirColumns) {
    std::string text = GetParam().text;
    while (compose::wrap_text(text, "Helvetica", 9, INDEX_TITLE_WIDTH).size() < 3) {
        text += " " + GetParam().text;
    }
    TempFolder tmp;
    const fs::path index = tmp.path() / "index.pdf";
    compose::make_index_pdf(index, {entry_titled(text)}, RUN_HEADING);
    const auto title_lines = lines_at(test_support::extracted_lines(index, 1), INDEX_TITLE_X);
    EXPECT_EQ(texts_of(title_lines), compose::wrap_text(text, "Helvetica", 9, INDEX_TITLE_WIDTH));
    for (const ExtractedLine& line : title_lines) {
        EXPECT_LE(line.x_max, INDEX_TITLE_X + INDEX_TITLE_WIDTH + READER) << line.text;
    }

    plan::Entry e = entry_titled(text + " " + text);
    const auto value_lines =
        lines_at(test_support::extracted_lines(cover_file(e, "", tmp.path()), 1), COVER_VALUE_X);
    const std::vector<std::string> wrapped =
        compose::wrap_text(text + " " + text, "Helvetica", 10, COVER_VALUE_WIDTH);
    // The title's lines follow the annexure letter's.
    ASSERT_GT(value_lines.size(), wrapped.size());
    const std::vector<ExtractedLine> title_values(
        value_lines.begin() + 1, value_lines.begin() + 1 + static_cast<long>(wrapped.size()));
    EXPECT_EQ(texts_of(title_values), wrapped);
    for (const ExtractedLine& line : value_lines) {
        EXPECT_LE(line.x_max, COVER_VALUE_X + COVER_VALUE_WIDTH + READER) << line.text;
    }
}

std::vector<ScriptName> left_to_right_names() {
    std::vector<ScriptName> out;
    std::copy_if(NAMES.begin(), NAMES.end(), std::back_inserter(out),
                 [](const ScriptName& n) { return !n.right_to_left; });
    return out;
}

// Right-to-left titles with a run of Latin words longer than any column, so that some line of the
// title starts with a Latin word.
const std::vector<ScriptName> RIGHT_TO_LEFT_TITLES = {
    {"Hebrew",
     "\u05D7\u05D5\u05D6\u05D4 \u05E9\u05DB\u05D9\u05E8\u05D5\u05EA Harbour Road warehouse lease "
     "agreement between the parties of record \u05E2\u05DD \u05E0\u05E1\u05E4\u05D7",
     true},
    {"Arabic",
     "\u0639\u0642\u062F \u0625\u064A\u062C\u0627\u0631 Harbour Road warehouse lease agreement "
     "between the parties of record \u0645\u0639 \u0645\u0644\u062D\u0642",
     true},
};

// The characters drawn between left and right on each baseline below min_y that starts at left,
// from the top down, each baseline's from right to left, without spaces.
std::vector<std::u32string> rows_from_the_right(
    const std::vector<test_support::DrawnCharacter>& drawn, double left, double right,
    double min_y) {
    std::map<double, std::vector<test_support::DrawnCharacter>> by_baseline;
    for (const auto& c : drawn) {
        if (c.x >= left - 0.5 && c.x < right && c.y > min_y && c.c != U' ') {
            by_baseline[std::round(c.y * 10) / 10].push_back(c);
        }
    }
    std::vector<std::u32string> rows;
    for (auto& [y, chars] : by_baseline) {
        std::stable_sort(chars.begin(), chars.end(),
                         [](const auto& a, const auto& b) { return a.x > b.x; });
        if (std::abs(chars.back().x - left) > 0.5) continue;
        std::u32string row;
        for (const auto& c : chars) row.push_back(c.c);
        rows.push_back(row);
    }
    return rows;
}

// A line of a right-to-left text is laid out right to left, whatever its own first word: the run
// of words it starts with stands at its right end (Latin words read from their right end
// backwards, right-to-left ones forwards).
void expect_lines_read_from_the_right(const std::vector<std::string>& lines,
                                      const std::vector<std::u32string>& rows) {
    ASSERT_EQ(rows.size(), lines.size());
    bool starts_with_latin = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::u32string line = platform::utf32_from_utf8(lines[i]);
        const bool latin = line[0] < 0x80;
        std::u32string first_run;
        for (char32_t c : line) {
            if (c == U' ') continue;
            if ((c < 0x80) != latin) break;
            first_run.push_back(c);
        }
        if (latin) {
            starts_with_latin = true;
            std::reverse(first_run.begin(), first_run.end());
        }
        EXPECT_EQ(platform::utf8_from_utf32(rows[i].substr(0, first_run.size())),
                  platform::utf8_from_utf32(first_run));
    }
    EXPECT_TRUE(starts_with_latin) << "no line of the fixture starts with a Latin word";
}

class RightToLeftTitles : public Scripts {};

TEST_P(RightToLeftTitles, WrappedLinesTakeTheDirectionOfTheWholeTitle) {
    const std::string& title = GetParam().text;
    TempFolder tmp;
    const fs::path index = tmp.path() / "index.pdf";
    compose::make_index_pdf(index, {entry_titled(title)}, RUN_HEADING);
    {
        SCOPED_TRACE("index");
        expect_lines_read_from_the_right(
            compose::wrap_text(title, "Helvetica", 9, INDEX_TITLE_WIDTH),
            rows_from_the_right(test_support::drawn_characters(index, 1), INDEX_TITLE_X,
                                INDEX_TITLE_X + INDEX_TITLE_WIDTH, 95));
    }
    SCOPED_TRACE("cover sheet");
    const std::vector<std::string> wrapped =
        compose::wrap_text(title, "Helvetica", 10, COVER_VALUE_WIDTH);
    std::vector<std::u32string> rows = rows_from_the_right(
        test_support::drawn_characters(cover_file(entry_titled(title), "", tmp.path()), 1),
        COVER_VALUE_X, 1000, 0);
    // The title's lines follow the annexure letter's.
    ASSERT_GT(rows.size(), wrapped.size());
    expect_lines_read_from_the_right(
        wrapped, std::vector<std::u32string>(rows.begin() + 1,
                                             rows.begin() + 1 + static_cast<long>(wrapped.size())));
}

INSTANTIATE_TEST_SUITE_P(Names, Scripts, testing::ValuesIn(NAMES), name_of);
INSTANTIATE_TEST_SUITE_P(Titles, RightToLeftTitles, testing::ValuesIn(RIGHT_TO_LEFT_TITLES),
                         name_of);
INSTANTIATE_TEST_SUITE_P(Names, LeftToRightScripts, testing::ValuesIn(left_to_right_names()),
                         name_of);

}  // namespace
