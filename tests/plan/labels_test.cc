/*
 * Checks the text helpers behind annexure labels: number to letters, date and display title from a
 * file name, bookmark title, and the letter for a page number. Tables of rows drive the
 * parameterised tests, and each title row goes through both date_from_title and
 * clean_display_title, so one input fixes two results. plan_of takes its letters from alpha_label,
 * so a change there also shows up in the page lookup tests.
 */
#include "plan/labels.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/named_case.h"

namespace {

using test_support::PrintTo;

struct AlphaCase {
    long long n;
    std::string label;
};

class AlphaLabel : public testing::TestWithParam<AlphaCase> {};

// Numbers up to zero have no letters. Above that the letters count as digits 1 to 26 with no zero,
// so 702 is 26 * 26 + 26, or ZZ, and 703 is 676 + 26 + 1, or AAA. Several rows sit on both sides
// of a change of length, where a plain base 26 conversion would slip.
const std::vector<AlphaCase> ALPHA_CASES = {
    {-5, ""},
    {0, ""},
    {1, "A"},
    {2, "B"},
    {26, "Z"},
    {27, "AA"},
    {28, "AB"},
    {52, "AZ"},
    {53, "BA"},
    {702, "ZZ"},
    {703, "AAA"},
    {18278, "ZZZ"},
    {18279, "AAAA"},
    // No upper limit.
    {9223372036854775807LL, "CRPXNLSKVLJFHG"},
};

TEST_P(AlphaLabel, BijectiveBase26) {
    EXPECT_EQ(plan::alpha_label(GetParam().n), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(Labels, AlphaLabel, testing::ValuesIn(ALPHA_CASES), [](const auto& info) {
    long long n = info.param.n;
    // GoogleTest takes letters, digits and underscores in a test name, so the minus sign is
    // spelled out: -5 becomes Minus5. Negating the smallest long long would overflow, so that
    // value can't be a row.
    return (n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n));
});

// date and display are expected separately, because a date shape can be stripped from the title
// without being a real date: "2023-02-30 Letter.pdf" has an empty date but displays as "Letter".
struct TitleCase {
    std::string name;
    std::string title;
    std::string date;
    std::string display;
};

class FileNameRules : public testing::TestWithParam<TitleCase> {};

// A date shape at the start leaves the display title when white space follows, and so does a
// number of three to six digits after it. If nothing would be left, the name without its extension
// stays whole, trailing blank included, as in DateAndSpaceOnly. Some literals are split after a
// byte escape because a hex escape swallows the hex digits behind it: "\xFF" and "etter" in one
// piece would lose the "e" to the escape.
const std::vector<TitleCase> TITLE_CASES = {
    {"Empty", "", "", ""},
    {"LeadingDate", "2023-01-05 Letter.pdf", "5 January 2023", "Letter"},
    {"TrailingDate", "Letter 2023-01-05.pdf", "5 January 2023", "Letter 2023-01-05"},
    {"UnderscoreBeforeDate", "scan_2023-01-05.pdf", "", "scan_2023-01-05"},
    {"UnderscoreAfterDate", "2023-01-05_final.pdf", "", "2023-01-05_final"},
    {"HyphenAfterDate", "2023-01-05-final.pdf", "5 January 2023", "2023-01-05-final"},
    {"LetterBeforeDate", "x2023-01-05.pdf", "", "x2023-01-05"},
    {"FiveDigitYear", "12023-01-05 a.pdf", "", "12023-01-05 a"},
    {"NotARealDay", "2023-02-30 Letter.pdf", "", "Letter"},
    {"NotADateAtAll", "9999-99-99 Letter.pdf", "", "Letter"},
    {"OnlyFirstDateShapeTried", "2023-02-30 x 2023-03-01.pdf", "", "x 2023-03-01"},
    {"YearWithLeadingZero", "0999-12-31 a.pdf", "31 December 999", "a"},
    {"YearZero", "0000-01-05 a.pdf", "", "a"},
    {"LastYear", "9999-12-31 a.pdf", "31 December 9999", "a"},
    {"MonthZero", "2023-00-10 a.pdf", "", "a"},
    {"MonthThirteen", "2023-13-10 a.pdf", "", "a"},
    {"DayZero", "2023-01-00 a.pdf", "", "a"},
    {"LeapDay", "2024-02-29 a.pdf", "29 February 2024", "a"},
    {"CenturyNotLeap", "1900-02-29 a.pdf", "", "a"},
    {"FourHundredLeap", "2000-02-29 a.pdf", "29 February 2000", "a"},
    {"ThirtyFirstOfApril", "2023-04-31 a.pdf", "", "a"},
    {"ThirtyFirstOfDecember", "2023-12-31 a.pdf", "31 December 2023", "a"},
    {"NumberOfThreeDigitsGoes", "2023-01-05 123 Letter.pdf", "5 January 2023", "Letter"},
    {"NumberOfSixDigitsGoes", "2023-01-05 123456 Letter.pdf", "5 January 2023", "Letter"},
    {"NumberOfTwoDigitsStays", "2023-01-05 12 Letter.pdf", "5 January 2023", "12 Letter"},
    {"NumberOfSevenDigitsStays", "2023-01-05 1234567 Letter.pdf", "5 January 2023",
     "1234567 Letter"},
    {"NumberWithoutWhiteSpaceAfterStays", "2023-01-05 123.pdf", "5 January 2023", "123"},
    {"OnlyADate", "2023-01-05.pdf", "5 January 2023", "2023-01-05"},
    {"DateAndSpaceOnly", "2023-01-05 .pdf", "5 January 2023", "2023-01-05 "},
    {"DateAndNumberOnly", "2023-01-05 123 .pdf", "5 January 2023", "2023-01-05 123 "},
    {"TwoLeadingDates", "2023-01-05 2023-01-06 Letter.pdf", "5 January 2023", "2023-01-06 Letter"},
    {"LeadingWhiteSpace", " \t2023-01-05\t Letter .pdf", "5 January 2023", "Letter"},
    {"NoBreakSpaceAfterDate", "2023-01-05\xC2\xA0Letter.pdf", "5 January 2023", "Letter"},
    {"NextLineAndVerticalTab", "2023-01-05\xC2\x85\v123\vLetter.pdf", "5 January 2023", "Letter"},
    {"UpperCaseExtension", "2023-01-05 Letter.PDF", "5 January 2023", "Letter"},
    {"OtherExtensionRemovedToo", "2023-01-05 Letter.txt", "5 January 2023", "Letter"},
    {"DotsInside", "Report v1.2 final.pdf", "", "Report v1.2 final"},
    {"NoExtension", "2023-01-05 Letter", "5 January 2023", "Letter"},
    {"DotFirstIsNoExtension", ".pdf", "", ".pdf"},
    {"DotLastIsNoExtension", "2023-01-05 a.", "5 January 2023", "a."},
    {"DateBeforeExtension", "Minutes 2023-03-07.pdf", "7 March 2023", "Minutes 2023-03-07"},
    {"ArabicIndicDigits",
     "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA3-\xD9\xA0\xD9\xA1-\xD9\xA0\xD9\xA5 Letter.pdf",
     "5 January 2023", "Letter"},
    {"MixedScriptDigits",
     "\xD9\xA2"
     "023-0\xE0\xA5\xA7-15 a.pdf",
     "15 January 2023", "a"},
    {"FullwidthDigits",
     "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-\xEF\xBC\x90\xEF\xBC\x92-\xEF\xBC\x92\xEF"
     "\xBC\x99.pdf",
     "29 February 2024",
     "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-\xEF\xBC\x90\xEF\xBC\x92-\xEF\xBC\x92\xEF"
     "\xBC\x99"},
    {"SuperscriptIsNoDigit", "2023-01-0\xC2\xB2 a.pdf", "", "2023-01-0\xC2\xB2 a"},
    {"LetterBeforeDateIsWordCharacter",
     "\xC3\xA9"
     "2023-01-05.pdf",
     "",
     "\xC3\xA9"
     "2023-01-05"},
    // Only letters, decimal digits and "_" are word characters beside a date.
    {"FullwidthLowLineAfterDate", "2023-01-05\xEF\xBC\xBF\xE5\xA5\x91\xE7\xB4\x84\xE6\x9B\xB8.pdf",
     "5 January 2023", "2023-01-05\xEF\xBC\xBF\xE5\xA5\x91\xE7\xB4\x84\xE6\x9B\xB8"},
    {"UndertieBeforeDate",
     "a\xE2\x80\xBF"
     "2023-01-05.pdf",
     "5 January 2023",
     "a\xE2\x80\xBF"
     "2023-01-05"},
    {"CombiningMarkAfterDate", "2023-01-05\xCC\x81 a.pdf", "5 January 2023",
     "2023-01-05\xCC\x81 a"},
    {"CircledLetterBeforeDate",
     "\xE2\x92\xB6"
     "2023-01-05.pdf",
     "5 January 2023",
     "\xE2\x92\xB6"
     "2023-01-05"},
    {"RomanNumeralAfterDate", "2023-01-05\xE2\x85\xAB.pdf", "5 January 2023",
     "2023-01-05\xE2\x85\xAB"},
    {"IdeographAfterDate", "2023-01-05\xE5\xA5\x91\xE7\xB4\x84.pdf", "",
     "2023-01-05\xE5\xA5\x91\xE7\xB4\x84"},
    {"GreekLetterBeforeDate",
     "\xCE\xB1"
     "2023-01-05.pdf",
     "",
     "\xCE\xB1"
     "2023-01-05"},
    {"ArabicDigitAfterDate", "2023-01-05\xD9\xA1.pdf", "", "2023-01-05\xD9\xA1"},
    {"InvalidUtf8Dropped",
     "2023-01-05 L\xFF"
     "etter.pdf",
     "5 January 2023", "Letter"},
};

TEST_P(FileNameRules, DateFromTitle) {
    EXPECT_EQ(plan::date_from_title(GetParam().title), GetParam().date);
}

TEST_P(FileNameRules, CleanDisplayTitle) {
    EXPECT_EQ(plan::clean_display_title(GetParam().title), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(Labels, FileNameRules, testing::ValuesIn(TITLE_CASES),
                         [](const auto& info) { return info.param.name; });

// The second title has nothing but a blank after its date, so the display title falls back to the
// whole stem with that blank, and bookmark_title must pass it on as it is.
TEST(BookmarkTitle, LetterDotSpaceAndDisplayTitleUntrimmed) {
    plan::Entry entry;
    entry.annexure_letter = "A";
    entry.title = "2023-01-05 Letter.pdf";
    EXPECT_EQ(plan::bookmark_title(entry), "A. Letter");
    entry.annexure_letter = "AB";
    entry.title = "2023-01-05 .pdf";
    EXPECT_EQ(plan::bookmark_title(entry), "AB. 2023-01-05 ");
}

// Builds a plan from first and last pages, both inclusive, lettered by position. The ranges go in
// unchecked and in the given order, so a test can pass overlapping ones.
plan::Plan plan_of(const std::vector<std::pair<int, int>>& ranges) {
    plan::Plan entries;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        plan::Entry e;
        // alpha_label(0) is empty, so the zero-based index is moved up by one to start at A.
        e.annexure_letter = plan::alpha_label(static_cast<long long>(i) + 1);
        e.start_page_1based = ranges[i].first;
        e.end_page_1based = ranges[i].second;
        entries.push_back(e);
    }
    return entries;
}

struct PageCase {
    int page;
    std::string letter;
};

class PageLookup : public testing::TestWithParam<PageCase> {};

// Inputs of 3, 1 and 10 pages, then one without pages: ranges 1-4, 5-6, 7-17 and 18-18.
const std::vector<PageCase> PAGE_CASES = {
    {-1, ""}, {0, ""},  {1, "A"},  {4, "A"},  {5, "B"},
    {6, "B"}, {7, "C"}, {17, "C"}, {18, "D"}, {19, ""},
};

TEST_P(PageLookup, LetterOfTheRangeHoldingThePage) {
    // The ranges join without gaps, so pages 4 and 5 check that a range includes its last page and
    // the next one begins right after it. Pages -1, 0 and 19 lie outside the plan and give an
    // empty letter.
    plan::Plan entries = plan_of({{1, 4}, {5, 6}, {7, 17}, {18, 18}});
    EXPECT_EQ(plan::annexure_letter_for_page(entries, GetParam().page), GetParam().letter);
}

INSTANTIATE_TEST_SUITE_P(Labels, PageLookup, testing::ValuesIn(PAGE_CASES), [](const auto& info) {
    int p = info.param.page;
    return "Page" + (p < 0 ? "Minus" + std::to_string(-p) : std::to_string(p));
});

TEST(PageLookupOrder, FirstEntryHoldingThePageWins) {
    // Pages 3 to 5 lie in both ranges. Page 4 must give A, the earlier entry, while page 6 is past
    // the end of the first range and falls through to B.
    plan::Plan entries = plan_of({{1, 5}, {3, 8}});
    EXPECT_EQ(plan::annexure_letter_for_page(entries, 4), "A");
    EXPECT_EQ(plan::annexure_letter_for_page(entries, 6), "B");
    EXPECT_EQ(plan::annexure_letter_for_page({}, 1), "");
}

}  // namespace
