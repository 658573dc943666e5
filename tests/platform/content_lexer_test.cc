// The content lexer gives each operand and operator as a reader of the page sees it: strings by
// their decoded bytes, names with their codes decoded, and an inline image's data passed over
// whatever bytes it holds.
#include "platform/pdf/content_lexer.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/named_case.h"

namespace {

using platform::ContentLexer;
using platform::ContentToken;
using test_support::PrintTo;

// Each token in short: "n:<number>", "s:<bytes>", a name or word as it is, "[", "]", "<<", ">>",
// "?" for anything else.
std::vector<std::string> tokens_of(const std::string& content) {
    ContentLexer lexer(content);
    std::vector<std::string> out;
    for (ContentToken t = lexer.next(); t.kind != ContentToken::Kind::end; t = lexer.next()) {
        switch (t.kind) {
            case ContentToken::Kind::number: {
                char text[32];
                std::snprintf(text, sizeof text, "n:%g", t.number);
                out.push_back(text);
                break;
            }
            case ContentToken::Kind::string:
                out.push_back("s:" + std::to_string(t.length));
                break;
            case ContentToken::Kind::name:
            case ContentToken::Kind::word:
                out.push_back(std::string(t.text));
                if (t.text == "ID") lexer.skip_inline_image();
                break;
            case ContentToken::Kind::array_open:
                out.push_back("[");
                break;
            case ContentToken::Kind::array_close:
                out.push_back("]");
                break;
            case ContentToken::Kind::dict_open:
                out.push_back("<<");
                break;
            case ContentToken::Kind::dict_close:
                out.push_back(">>");
                break;
            default:
                out.push_back("?");
                break;
        }
    }
    return out;
}

struct LexCase {
    std::string name;
    std::string content;
    std::vector<std::string> tokens;
};

class ContentLexing : public ::testing::TestWithParam<LexCase> {};

TEST_P(ContentLexing, GivesTheTokensAReaderSees) {
    EXPECT_EQ(tokens_of(GetParam().content), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentLexing,
    ::testing::ValuesIn(std::vector<LexCase>{
        {"Numbers",
         "1 -2 .5 -.25 +3 4. 0.0",
         {"n:1", "n:-2", "n:0.5", "n:-0.25", "n:3", "n:4", "n:0"}},
        // What the C++ library reads as a number is one here too; anything else is a word.
        {"OddNumbersAndWordsLikeThem",
         "inf -nan +-2 1.2.3 5- - . +. 12345678901234567890.5 0.0000000000000000001 Tm",
         {"n:0", "n:0", "n:-2", "1.2.3", "5-", "-", ".", "+.", "n:1.23457e+19", "n:1e-19", "Tm"}},
        {"NumbersRunIntoOperators",
         "1 0 0 1 72 700 Tm",
         {"n:1", "n:0", "n:0", "n:1", "n:72", "n:700", "Tm"}},
        {"NestedParenthesesAndEscapes",
         "(a(b)c) (x\\)y) (\\101\\7z) (one\\\ntwo) Tj",
         {"s:5", "s:3", "s:3", "s:6", "Tj"}},
        {"EndsOfLineInAStringOneByteEach", "(a\r\nb\rc)", {"s:5"}},
        {"HexStringsPaddedToWholeBytes", "<48 65 6C> <ABC> <> TJ", {"s:3", "s:2", "s:0", "TJ"}},
        {"NamesWithCodesAndDelimiters",
         "/Im#30 Do/F1 12 Tf/A#2fB",
         {"/Im0", "Do", "/F1", "n:12", "Tf", "/A/B"}},
        {"ArraysAndDictionaries",
         "[(a) -120 (b)] TJ /P <</MCID 3>> BDC",
         {"[", "s:1", "n:-120", "s:1", "]", "TJ", "/P", "<<", "/MCID", "n:3", ">>", "BDC"}},
        {"CommentsToTheEndOfTheLine", "q % (not a string\n1 w % [\r Q", {"q", "n:1", "w", "Q"}},
        {"InlineImagesDataPassedOver",
         "BI /W 4 /H 1 /BPC 8 /CS /G ID ((<[ EI Q BI /W 1 /H 1 ID x EI (after) Tj",
         {"BI", "/W", "n:4", "/H",  "n:1", "/BPC", "n:8", "/CS", "/G",  "ID", "EI",
          "Q",  "BI", "/W",  "n:1", "/H",  "n:1",  "ID",  "EI",  "s:5", "Tj"}},
        {"StrayDelimitersAndBraces", ") > { } 1", {"?", "?", "?", "?", "n:1"}},
        {"UnclosedStringEndsTheContent", "(never closed Tj", {"s:15"}},
    }),
    [](const auto& info) { return info.param.name; });

// A number's value is the double nearest its decimal, as from_chars makes it, to the last bit:
// for decimals of every length, with the point anywhere, signed or not.
TEST(ContentLexerNumbers, SameValuesAsFromChars) {
    std::uint64_t state = 12345;
    auto next = [&state] {  // splitmix64: the same texts on every platform
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(next() % 20);
        std::string text = next() % 4 == 0 ? "-" : next() % 8 == 0 ? "+" : "";
        const int point = static_cast<int>(next() % static_cast<std::uint64_t>(digits + 2)) - 1;
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + next() % 10);
        }
        if (point == digits) text += '.';
        ContentLexer lexer(text);
        const ContentToken token = lexer.next();
        ASSERT_EQ(token.kind, ContentToken::Kind::number) << text;
        const std::size_t sign = text[0] == '+' ? 1 : 0;
        double expected = 0;
        std::from_chars(text.data() + sign, text.data() + text.size(), expected,
                        std::chars_format::fixed);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(token.number), std::bit_cast<std::uint64_t>(expected))
            << text;
    }
}

}  // namespace
