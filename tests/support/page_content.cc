/*
 * Turns a page's content stream into lists of the texts and paths it draws. The stream comes
 * decoded from the platform layer, while the same file is opened a second time with QPDF for the
 * fonts' names and ToUnicode maps. The stream is cut into tokens, operands are gathered until an
 * operator uses them, and a stack of graphics states follows q and Q. Operators that are not
 * handled, cm among them, only drop their operands, so coordinates come out as the stream writes
 * them.
 */
#include "tests/support/page_content.h"

#include <cctype>
#include <qpdf/QPDF.hh>
#include <regex>
#include <stdexcept>

#include "platform/pdf/pdf.h"
#include "platform/text/text.h"
#include "tests/support/raw_pdf.h"

namespace test_support {

namespace {

// Windows-1252 0x80 to 0x9F, written out independently of the canvas so that a mistake there
// shows.
const char32_t WIN_ANSI_HIGH[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Outside 0x80 to 0x9F a byte's value is already its Unicode code point, so only that range goes
// through the table: 0x80 becomes U+20AC, while 0xE9 stays U+00E9. The cast to unsigned char
// matters where char is signed, as 0x80 would be negative there and miss the range.
std::string utf8_from_win_ansi(const std::string& bytes) {
    std::u32string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        out.push_back(b >= 0x80 && b <= 0x9F ? WIN_ANSI_HIGH[b - 0x80] : char32_t{b});
    }
    return platform::utf8_from_utf32(out);
}

// For a string, text holds the bytes after escapes or hex digits are decoded; for a name it leaves
// out the slash. Only numbers set value.
struct Token {
    enum Kind { number, name, string, op, array_start, array_end, dict_start, dict_end } kind;
    std::string text;
    double value = 0;
};

// Ends a name, a number or an operator, so tokens need no space between them: "/F1[" splits into a
// name and an array start.
bool is_delimiter(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '<' ||
           c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

// Each branch moves i forward by at least one, so the loop ends on malformed input too; a string
// or hex string that is never closed runs to the end of the input.
std::vector<Token> tokenize(const std::string& s) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '(') {
            std::string text;
            // Balanced parentheses may stand unescaped in a PDF string, so the nesting is counted:
            // (a(b)c) gives a(b)c. The parenthesis that brings the count to 0 closes the string
            // and is not part of the text.
            int depth = 1;
            ++i;
            while (i < s.size() && depth > 0) {
                char d = s[i++];
                if (d == '\\' && i < s.size()) {
                    char e = s[i++];
                    switch (e) {
                        case 'n':
                            text += '\n';
                            break;
                        case 'r':
                            text += '\r';
                            break;
                        case 't':
                            text += '\t';
                            break;
                        case 'b':
                            text += '\b';
                            break;
                        case 'f':
                            text += '\f';
                            break;
                        case '\r':
                            // A backslash before a line break continues the string on the next
                            // line and adds nothing; CR LF counts as one break.
                            if (i < s.size() && s[i] == '\n') ++i;
                            break;
                        case '\n':
                            break;
                        default:
                            // One to three octal digits: \101 gives (1 * 8 + 0) * 8 + 1 = 65, the
                            // letter A. The loop takes at most two digits after the first, so
                            // \1012 is A followed by 2.
                            if (e >= '0' && e <= '7') {
                                int v = e - '0';
                                for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7';
                                     ++k) {
                                    v = v * 8 + (s[i++] - '0');
                                }
                                text += static_cast<char>(v);
                            } else {
                                // Before other characters the backslash is dropped and the
                                // character kept, which covers \(, \) and \\.
                                text += e;
                            }
                    }
                } else if (d == '(') {
                    ++depth;
                    text += d;
                } else if (d == ')') {
                    if (--depth > 0) text += d;
                } else {
                    text += d;
                }
            }
            tokens.push_back({Token::string, text});
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
            // Taken before the branch for a single <, which would read the dictionary as a hex
            // string.
            tokens.push_back({Token::dict_start, "<<"});
            i += 2;
        } else if (c == '>' && i + 1 < s.size() && s[i + 1] == '>') {
            tokens.push_back({Token::dict_end, ">>"});
            i += 2;
        } else if (c == '<') {
            std::string hex;
            ++i;
            while (i < s.size() && s[i] != '>') {
                if (std::isxdigit(static_cast<unsigned char>(s[i]))) hex += s[i];
                ++i;
            }
            ++i;
            // PDF takes a missing last digit as 0, so <41 4> gives the bytes 0x41 and 0x40. Spaces
            // were left out above, before the digits are paired.
            if (hex.size() % 2) hex += '0';
            std::string text;
            for (std::size_t k = 0; k < hex.size(); k += 2) {
                text += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
            }
            tokens.push_back({Token::string, text});
        } else if (c == '[') {
            tokens.push_back({Token::array_start, "["});
            ++i;
        } else if (c == ']') {
            tokens.push_back({Token::array_end, "]"});
            ++i;
        } else if (c == '/') {
            std::size_t start = ++i;
            while (i < s.size() && !is_delimiter(s[i])) ++i;
            tokens.push_back({Token::name, s.substr(start, i - start)});
        } else {
            std::size_t start = i;
            while (i < s.size() && !is_delimiter(s[i])) ++i;
            // A lone ), > or brace starts no token of its own; without this step i would stay
            // where it is and the loop would never end.
            if (i == start) ++i;  // a stray delimiter
            std::string word = s.substr(start, i - start);
            char first = word.empty() ? ' ' : word[0];
            // The first character alone decides. A word that begins like a number but holds none,
            // such as a single minus, makes std::stod throw std::invalid_argument.
            if (std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' ||
                first == '.') {
                tokens.push_back({Token::number, word, std::stod(word)});
            } else {
                tokens.push_back({Token::op, word});
            }
        }
    }
    return tokens;
}

// The values that q saves and Q restores, starting from PDF's defaults of width 1 and black. The
// text position is kept elsewhere, since q and Q do not restore it here.
struct GraphicsState {
    double line_width = 1;
    double red = 0, green = 0, blue = 0;
    std::string font;
    double size = 0;
};

}  // namespace

PageContent parse_page_content(const std::string& content,
                               const std::map<std::string, std::string>& font_names) {
    // With no maps at all, shown strings are read as Windows-1252, whatever their font.
    return parse_page_content(content, font_names, {});
}

// In a content stream the operands come before their operator, so they are kept in order, read by
// position when the operator arrives, and cleared after it. With "0 0 1 rg", the operator finds 0,
// 0 and 1 waiting and makes the texts shown from then on blue. A missing or wrongly typed operand
// throws std::runtime_error.
PageContent parse_page_content(const std::string& content,
                               const std::map<std::string, std::string>& font_names,
                               const std::map<std::string, ToUnicode>& to_unicode) {
    PageContent page;
    // The first state is never popped, so back() stays valid even when the stream has more Q than
    // q.
    std::vector<GraphicsState> stack(1);
    std::vector<Token> operands;
    DrawnPath path;
    double line_x = 0, line_y = 0;
    int array_depth = 0;
    // Strings of the array opened last, held apart from operands until TJ joins them.
    std::vector<std::string> array_strings;

    auto number = [&](std::size_t k) {
        if (operands.size() <= k || operands[k].kind != Token::number) {
            throw std::runtime_error("content stream: operand is not a number");
        }
        return operands[k].value;
    };
    auto numbers = [&]() {
        std::vector<double> out;
        for (const Token& t : operands) {
            if (t.kind == Token::number) out.push_back(t.value);
        }
        return out;
    };
    // Copies the state in force into a new text, so later changes of font or colour do not reach
    // it. A font resource without an entry in font_names keeps its resource name.
    auto show = [&](const std::string& bytes) {
        GraphicsState& gs = stack.back();
        auto it = font_names.find(gs.font);
        DrawnText text;
        text.font = it == font_names.end() ? gs.font : it->second;
        text.size = gs.size;
        text.x = line_x;
        text.y = line_y;
        auto map = to_unicode.find(gs.font);
        if (map == to_unicode.end()) {
            text.text = utf8_from_win_ansi(bytes);
        } else {
            // Two bytes a character id, each standing for the text its map gives.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                // The high byte comes first: 0x01 0x02 is 1 * 256 + 2 = 258. The loop's condition
                // leaves out an odd last byte, and an id without an entry becomes U+FFFD, so a gap
                // in the map shows in the text.
                const unsigned cid = (static_cast<unsigned char>(bytes[i]) << 8) |
                                     static_cast<unsigned char>(bytes[i + 1]);
                auto found = map->second.find(cid);
                text.text += found == map->second.end() ? "\uFFFD" : found->second;
            }
        }
        text.red = gs.red, text.green = gs.green, text.blue = gs.blue;
        page.texts.push_back(text);
    };

    for (const Token& token : tokenize(content)) {
        if (token.kind == Token::array_start) {
            ++array_depth;
            array_strings.clear();
            continue;
        }
        if (token.kind == Token::array_end) {
            --array_depth;
            continue;
        }
        if (array_depth > 0) {
            // Numbers in a TJ array only shift the glyphs, so they are dropped: [(He) -20 (llo)]
            // is recorded as Hello.
            if (token.kind == Token::string) array_strings.push_back(token.text);
            continue;
        }
        if (token.kind != Token::op) {
            // The marks and entries of an inline dictionary land here too, and go when the next
            // operator clears the operands.
            operands.push_back(token);
            continue;
        }
        const std::string& op = token.text;
        // Fetched anew for each operator, because q and Q change the vector and can leave an
        // earlier reference dangling.
        GraphicsState& gs = stack.back();
        if (op == "q") {
            stack.push_back(stack.back());
        } else if (op == "Q") {
            if (stack.size() > 1) stack.pop_back();
        } else if (op == "w") {
            gs.line_width = number(0);
        } else if (op == "rg") {
            gs.red = number(0), gs.green = number(1), gs.blue = number(2);
        } else if (op == "Tf") {
            if (operands.empty() || operands[0].kind != Token::name) {
                throw std::runtime_error("content stream: Tf without a font name");
            }
            gs.font = operands[0].text;
            gs.size = number(1);
        } else if (op == "BT") {
            line_x = 0, line_y = 0;
        } else if (op == "Td" || op == "TD") {
            // Counts from the start of the current line, not from the end of the text just shown:
            // 72 700 Td and then 0 -14 Td lead to 72, 686.
            line_x += number(0), line_y += number(1);
        } else if (op == "Tm") {
            // Only the matrix's translation, its fifth and sixth numbers, is kept; scaling by the
            // matrix does not change the recorded size.
            line_x = number(4), line_y = number(5);
        } else if (op == "Tj") {
            if (operands.empty() || operands.back().kind != Token::string) {
                throw std::runtime_error("content stream: Tj without a string");
            }
            show(operands.back().text);
        } else if (op == "TJ") {
            std::string joined;
            for (const std::string& s : array_strings) joined += s;
            show(joined);
        } else if (op == "m" || op == "l" || op == "c" || op == "re" || op == "h" || op == "v" ||
                   op == "y") {
            path.segments.push_back({op, numbers()});
        } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" ||
                   op == "B*" || op == "b" || op == "b*" || op == "n") {
            // The line width is the one in force when the path is painted, not when it was begun.
            // A path ended by n paints nothing but is recorded all the same, and the next path
            // starts empty.
            path.paint = op;
            path.line_width = gs.line_width;
            page.paths.push_back(path);
            path = DrawnPath{};
        }
        operands.clear();
    }
    return page;
}

namespace {

unsigned hex_value(const std::string& digits) {
    return static_cast<unsigned>(std::stoul(digits, nullptr, 16));
}

// A ToUnicode CMap's bfchar entries: character id to its text, from UTF-16BE.
ToUnicode parse_to_unicode(const std::string& cmap) {
    ToUnicode map;
    // The four digits on the left are the two-byte id that show looks up. The right side may be
    // longer, since one id can stand for several characters, as a ligature does.
    static const std::regex entry_re(R"(<([0-9A-Fa-f]{4})>\s*<([0-9A-Fa-f]+)>)");
    for (auto it = std::sregex_iterator(cmap.begin(), cmap.end(), entry_re);
         it != std::sregex_iterator(); ++it) {
        const std::string units = (*it)[2];
        std::u32string text;
        for (std::size_t i = 0; i + 4 <= units.size(); i += 4) {
            char32_t unit = hex_value(units.substr(i, 4));
            // Characters beyond U+FFFF take two units, a high and a low surrogate. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step of i keeps the low half
            // from being read again.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 8 <= units.size()) {
                const char32_t low = hex_value(units.substr(i + 4, 4));
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 4;
            }
            text.push_back(unit);
        }
        map[hex_value((*it)[1])] = platform::utf8_from_utf32(text);
    }
    return map;
}

}  // namespace

PageContent read_page(const std::filesystem::path& pdf_path, int page_0based) {
    platform::PdfDocument doc = platform::open_pdf(pdf_path);
    std::optional<std::string> content =
        platform::page_entry_stream_data(doc, page_0based, "/Contents");
    if (!content) throw std::runtime_error("page has no content stream");
    // The page's fonts, their names without a subset's tag, and the text of each character id of
    // the composite ones.
    QPDF pdf;
    pdf.processFile(pdf_path.string().c_str());
    // The pages count from 0 here, and at() throws std::out_of_range for a page the document does
    // not have.
    QPDFObjectHandle fonts = pdf.getAllPages()
                                 .at(static_cast<std::size_t>(page_0based))
                                 .getKey("/Resources")
                                 .getKey("/Font");
    std::map<std::string, std::string> font_names;
    std::map<std::string, ToUnicode> to_unicode;
    // Six capitals and a plus sign: "ABCDEF+LiberationSans-Bold" is compared as
    // "LiberationSans-Bold".
    static const std::regex subset_tag_re("^[A-Z]{6}\\+");
    if (fonts.isDictionary()) {
        for (const std::string& key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            // QPDF's keys keep their slash and the tokenizer's names do not; without cutting it
            // off, a font set by Tf would never be found in either map.
            const std::string name = key.substr(1);
            if (font.getKey("/BaseFont").isName()) {
                font_names[name] = std::regex_replace(font.getKey("/BaseFont").getName().substr(1),
                                                      subset_tag_re, "");
            }
            // A simple font gets no map even when it has a ToUnicode stream: its codes are single
            // bytes, and an entry here would make show read them in pairs.
            if (font.getKey("/Subtype").isNameAndEquals("/Type0") &&
                font.getKey("/ToUnicode").isStream()) {
                auto data = font.getKey("/ToUnicode").getStreamData();
                to_unicode[name] = parse_to_unicode(
                    std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
            }
        }
    }
    return parse_page_content(*content, font_names, to_unicode);
}

// Compares whole runs, so a text that the page draws with two Tj operators is two entries and is
// not found as one.
std::vector<DrawnText> texts_equal_to(const PageContent& page, const std::string& text) {
    std::vector<DrawnText> out;
    for (const DrawnText& t : page.texts) {
        if (t.text == text) out.push_back(t);
    }
    return out;
}

}  // namespace test_support
