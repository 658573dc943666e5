/*
 * Holds the platform's text functions to exact results: decoding of UTF-8, character properties,
 * lower case, ordering, white space and regular expressions. Tables of named rows feed the
 * parameterised suites, which run each row as a test of its own, while the plain tests check
 * single values in place. Nothing is changed that another test reads, so the order of the tests
 * does not matter. Text outside ASCII is written as byte escapes, and a literal is split where the
 * next character is a hex digit, because C++ would read that digit into the escape.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/named_case.h"

namespace {

using test_support::PrintTo;

using platform::Regex;

// The name becomes part of the test's name, so within a table it must be unique and hold only
// letters, digits and underscores.
struct Utf8Case {
    std::string name;
    std::string bytes;
    std::string valid;
};

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

// The rows stand on both sides of the limits: F4 8F BF BF is U+10FFFF and stays, F4 90 80 80 would
// be one higher and goes. ED A0 80 would be the surrogate U+D800. C0 AF and E0 80 AF both spell a
// slash in more bytes than it needs. The NUL row gives its length, since a string made from a bare
// literal would end at the NUL.
const std::vector<Utf8Case> UTF8_CASES = {
    {"Ascii", "abc", "abc"},
    {"TwoThreeFourByteSequences", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"StrayByteDropped",
     "a\xFF"
     "b",
     "ab"},
    {"LoneContinuationDropped",
     "a\x80"
     "b",
     "ab"},
    {"TruncatedAtEnd", "a\xE2\x82", "a"},
    {"TruncatedBeforeAscii",
     "\xE2\x82"
     "A",
     "A"},
    {"OverlongSlash",
     "\xC0\xAF"
     "x",
     "x"},
    {"OverlongThreeByte", "\xE0\x80\xAF", ""},
    {"Surrogate",
     "\xED\xA0\x80"
     "z",
     "z"},
    {"AboveUnicodeRange",
     "\xF4\x90\x80\x80"
     "z",
     "z"},
    {"LargestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"NulKept", std::string("a\0b", 3), std::string("a\0b", 3)},
};

TEST_P(Utf8Decoding, DropsEveryInvalidSequence) {
    EXPECT_EQ(platform::valid_utf8(GetParam().bytes), GetParam().valid);
    // Going through code points and back must drop the same bytes as valid_utf8 does, so both
    // routes are held to one expected value.
    EXPECT_EQ(platform::utf8_from_utf32(platform::utf32_from_utf8(GetParam().bytes)),
              GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Text, Utf8Decoding, testing::ValuesIn(UTF8_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(Utf32, CodePointsOfMultiByteText) {
    // Four bytes give one element, not a surrogate pair, so the six bytes here decode to two code
    // points.
    EXPECT_EQ(platform::utf32_from_utf8("\xC3\xA9\xF0\x9F\x98\x80"), U"\u00E9\U0001F600");
    EXPECT_EQ(platform::utf8_from_utf32(U"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Utf32, EncodingLeavesOutSurrogatesAndOutOfRangeValues) {
    // The casts are needed because C++ rejects a character literal that names a surrogate or a
    // value above U+10FFFF.
    std::u32string bad = {U'a', static_cast<char32_t>(0xD800), U'b',
                          static_cast<char32_t>(0x110000)};
    EXPECT_EQ(platform::utf8_from_utf32(bad), "ab");
}

TEST(WhiteSpace, UnicodeWhiteSpaceProperty) {
    // No-break spaces (U+00A0, U+2007, U+202F) have the property too, although a line may not
    // break at them.
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680',
                       U'\u2007', U'\u2028', U'\u2029', U'\u202F', U'\u3000'}) {
        EXPECT_TRUE(platform::is_white_space(c)) << static_cast<unsigned>(c);
    }
    // The last three show no visible mark, yet lack the property.
    for (char32_t c : {U'a', U'_', U'0', U'\u200B', U'\uFEFF', U'\u180E'}) {
        EXPECT_FALSE(platform::is_white_space(c)) << static_cast<unsigned>(c);
    }
}

// The value is the distance from the zero of the digit's own script: U+0667 less U+0660 is 7. Zero
// is a real value, so a character that is no decimal digit gives nullopt.
TEST(DecimalDigit, AnyScriptsDecimalDigitsByValue) {
    EXPECT_EQ(platform::decimal_digit_value(U'7'), 7);
    EXPECT_EQ(platform::decimal_digit_value(U'\u0667'), 7);      // Arabic-Indic seven
    EXPECT_EQ(platform::decimal_digit_value(U'\u09EA'), 4);      // Bengali four
    EXPECT_EQ(platform::decimal_digit_value(U'\uFF10'), 0);      // fullwidth zero
    EXPECT_EQ(platform::decimal_digit_value(U'\U0001D7D9'), 1);  // mathematical double-struck one
    EXPECT_EQ(platform::decimal_digit_value(U'\u00B2'), std::nullopt);  // superscript two: not Nd
    EXPECT_EQ(platform::decimal_digit_value(U'\u2167'), std::nullopt);  // Roman numeral eight
    EXPECT_EQ(platform::decimal_digit_value(U'a'), std::nullopt);
}

struct LowerCase {
    std::string name;
    std::string text;
    std::string lower;
};

class LowerCaseMapping : public testing::TestWithParam<LowerCase> {};

const std::vector<LowerCase> LOWER_CASES = {
    {"Ascii", "Merged_Output.PDF", "merged_output.pdf"},
    {"Latin1", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // ÉTÉ
    // Full mapping: capital I with dot above becomes i and a combining dot.
    {"DottedCapitalI", "\xC4\xB0", "i\xCC\x87"},
    {"FinalSigma", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ -> σας
    {"CapitalSharpS", "\xE1\xBA\x9E", "\xC3\x9F"},
    {"KelvinSign", "\xE2\x84\xAA", "k"},
    {"InvalidBytesDropped",
     "A\xFF"
     "B",
     "ab"},
};

TEST_P(LowerCaseMapping, FullUnicodeMapping) {
    EXPECT_EQ(platform::lower_case(GetParam().text), GetParam().lower);
}

INSTANTIATE_TEST_SUITE_P(Text, LowerCaseMapping, testing::ValuesIn(LOWER_CASES),
                         [](const auto& info) { return info.param.name; });

// Only the sign of the result counts, with zero for equal texts; a text that begins another comes
// before it.
TEST(CompareCodePoints, OrderIsByCodePointNotUtf16Unit) {
    EXPECT_LT(platform::compare_code_points("a", "b"), 0);
    EXPECT_GT(platform::compare_code_points("b", "a"), 0);
    EXPECT_EQ(platform::compare_code_points("abc", "abc"), 0);
    EXPECT_LT(platform::compare_code_points("ab", "abc"), 0);
    EXPECT_LT(platform::compare_code_points(" ", "0"), 0);
    EXPECT_LT(platform::compare_code_points("9", "_"), 0);
    EXPECT_LT(platform::compare_code_points("_", "a"), 0);
    // U+FF61 stands before U+10000 by code point, after it in UTF-16 units.
    EXPECT_LT(platform::compare_code_points("\xEF\xBD\xA1", "\xF0\x90\x80\x80"), 0);
}

// Trimming leaves inner white space as it was; collapsing turns each inner run into one plain
// space and also cuts the ends.
struct WhiteSpaceCase {
    std::string name;
    std::string text;
    std::string trimmed;
    std::string collapsed;
};

class WhiteSpaceRules : public testing::TestWithParam<WhiteSpaceCase> {};

const std::vector<WhiteSpaceCase> WHITE_SPACE_CASES = {
    {"Empty", "", "", ""},
    {"OnlyWhiteSpace", " \t\n ", "", ""},
    {"Plain", "a b", "a b", "a b"},
    {"EndsAndInnerRuns", "  a \t\n b  ", "a \t\n b", "a b"},
    {"NoBreakSpaceAndNextLine",
     "\xC2\xA0"
     "a\xC2\x85\xC2\xA0"
     "b\xC2\xA0",
     "a\xC2\x85\xC2\xA0"
     "b",
     "a b"},
    {"VerticalTabAndIdeographicSpace",
     "\va\xE3\x80\x80"
     "b\v",
     "a\xE3\x80\x80"
     "b",
     "a b"},
    {"ZeroWidthSpaceIsNotWhiteSpace",
     "\xE2\x80\x8B"
     "a",
     "\xE2\x80\x8B"
     "a",
     "\xE2\x80\x8B"
     "a"},
};

TEST_P(WhiteSpaceRules, TrimAndCollapse) {
    EXPECT_EQ(platform::trim_white_space(GetParam().text), GetParam().trimmed);
    // This gets the raw text, not the trimmed one, so collapsing must cut the ends by itself.
    EXPECT_EQ(platform::collapse_white_space(GetParam().text), GetParam().collapsed);
}

INSTANTIATE_TEST_SUITE_P(Text, WhiteSpaceRules, testing::ValuesIn(WHITE_SPACE_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(Regex, DigitIsAnyUnicodeDecimalDigit) {
    Regex re(R"(^\d{4}$)");
    EXPECT_TRUE(re.search("2023"));
    // Eight bytes but four digits: the count in the pattern is of characters, not bytes.
    EXPECT_TRUE(re.search("\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA3"));  // Arabic-Indic 2023
    EXPECT_FALSE(
        re.search("20\xC2\xB2"
                  "3"));  // superscript two
}

TEST(Regex, WordBoundaryTreatsUnderscoreLettersAndDigitsAsWordCharacters) {
    Regex re(R"(\b\d{2}\b)");
    EXPECT_TRUE(re.search("x 12 y"));
    EXPECT_TRUE(re.search("12.pdf"));
    EXPECT_TRUE(re.search("a-12-b"));
    EXPECT_FALSE(re.search("_12"));
    EXPECT_FALSE(re.search("a12"));
    EXPECT_FALSE(
        re.search("\xC3\xA9"
                  "12"));  // é is a letter
    // After two digits the third is still a word character, so no boundary follows.
    EXPECT_FALSE(re.search("123"));
}

TEST(Regex, WhiteSpacePropertyClass) {
    Regex re(R"(^a[\p{White_Space}]+b$)");
    EXPECT_TRUE(
        re.search("a\xC2\xA0"
                  "b"));
    EXPECT_TRUE(
        re.search("a\xC2\x85"
                  "b"));
    EXPECT_TRUE(re.search("a\vb"));
    // The zero width space fails here as it does in is_white_space, so patterns and function
    // agree.
    EXPECT_FALSE(
        re.search("a\xE2\x80\x8B"
                  "b"));
}

TEST(Regex, SearchGivesByteOffsetsAndGroups) {
    Regex re(R"((\d+)(x)?)");
    auto match = re.search("\xC3\xA9\xC3\xA9 42!");
    ASSERT_TRUE(match);
    // Offsets count bytes: two letters of two bytes and a space put the match at 5, and its end,
    // 7, is one past the last digit.
    EXPECT_EQ(match->begin, 5u);
    EXPECT_EQ(match->end, 7u);
    ASSERT_EQ(match->groups.size(), 3u);
    EXPECT_EQ(match->groups[0], "42");
    EXPECT_EQ(match->groups[1], "42");
    // A group that took no part is nullopt, which keeps it apart from one that matched empty text.
    EXPECT_EQ(match->groups[2], std::nullopt);
}

TEST(Regex, SearchFindsLeftmostMatch) {
    Regex re(R"(\d-\d)");
    auto match = re.search("a 1-2 3-4");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->groups[0], "1-2");
}

TEST(Regex, MatchAtStartOnlyMatchesAtTheBeginning) {
    Regex re(R"(\d+)");
    // A plain search would find the 1 here.
    EXPECT_FALSE(re.match_at_start("a1"));
    auto match = re.match_at_start("12a");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->begin, 0u);
    EXPECT_EQ(match->end, 2u);
}

TEST(Regex, Options) {
    EXPECT_FALSE(Regex("abc").search("ABC"));
    EXPECT_TRUE(Regex("abc", {.case_insensitive = true}).search("xAbCx"));
    EXPECT_FALSE(Regex("a.b").search("a\nb"));
    EXPECT_TRUE(Regex("a.b", {.dot_matches_all = true}).search("a\nb"));
}

TEST(Regex, ReplaceAllTakesReplacementLiterally) {
    Regex re("<[^>]+>");
    // The dollar sign and the backslash are copied as they stand, not read as a group reference or
    // an escape.
    EXPECT_EQ(re.replace_all("a<b>c<d>e", "$1\\"), "a$1\\c$1\\e");
    EXPECT_EQ(re.replace_all("\xC3\xA9<x>\xC3\xA9", ""), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(re.replace_all("no tags", "-"), "no tags");
    // The pattern matches empty text before each letter and at the end, which gives four dashes;
    // after an empty match the scan must still move on.
    EXPECT_EQ(Regex("x*").replace_all("abc", "-"), "-a-b-c-");
}

// The constructor itself throws, so a bad pattern shows before any search.
TEST(Regex, BadPatternThrows) { EXPECT_THROW(Regex("a("), std::invalid_argument); }

TEST(Regex, LiteralMatchesItsTextExactly) {
    // The second text holds the marks that end and begin quoting in a pattern, so merely wrapping
    // a text in them would not be enough.
    for (std::string text :
         {std::string(".*+?()[]{}|^$\\"), std::string("a\\Eb\\Qc"), std::string("dc:title"),
          std::string("x y#z"), std::string("\xC3\xA9-1"), std::string("\t\n")}) {
        Regex re("^" + Regex::literal(text) + "$");
        EXPECT_TRUE(re.search(text)) << text;
        // With both anchors in place, one extra character must spoil the match.
        EXPECT_FALSE(re.search(text + "x")) << text;
    }
    EXPECT_FALSE(Regex(Regex::literal("a.c")).search("abc"));
    // Options still apply to a literal, and without anchors it is found inside a longer text.
    EXPECT_TRUE(Regex(Regex::literal("dc:title"), {.case_insensitive = true}).search("<DC:TITLE>"));
}

}  // namespace
