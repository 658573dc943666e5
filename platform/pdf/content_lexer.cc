#include "platform/pdf/content_lexer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace platform {

namespace {

// What each byte is to the lexer, looked up once a byte: a content stream is read byte by byte.
enum CharClass : unsigned char { REGULAR, SPACE, DELIMITER };

constexpr std::array<CharClass, 256> char_classes() {
    std::array<CharClass, 256> classes{};
    for (unsigned char c : {' ', '\n', '\r', '\t', '\f', '\0'}) classes[c] = SPACE;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) classes[c] = DELIMITER;
    return classes;
}

constexpr std::array<CharClass, 256> CHAR_CLASSES = char_classes();

bool is_space(char c) { return CHAR_CLASSES[static_cast<unsigned char>(c)] == SPACE; }

bool is_regular(char c) { return CHAR_CLASSES[static_cast<unsigned char>(c)] == REGULAR; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the text is a number as PDF writes one (an optional sign, digits with at most one
// point), and its value.
bool parse_any_number(std::string_view text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        value = 0;
        return end == last;
    }
    if (error != std::errc() || end != last) return false;
    if (!std::isfinite(value)) value = 0;
    return true;
}

// The powers of ten a double holds exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// As parse_any_number, at a fraction of from_chars's cost for the plain decimals content is
// made of ("0.2736", "-12", ".5") and for operators: a number of at most 15 digits is a whole
// number over a power of ten, both held exactly, and one division rounds it as from_chars does.
// Words go to from_chars only where it might take them for a number (inf, nan).
bool parse_number(std::string_view text, double& value) {
    const std::size_t size = text.size();
    const std::size_t sign = size > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0, after_point = 0;
    bool point = false;
    for (std::size_t i = sign; i < size; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            ++count;
            if (point) ++after_point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            // Past a digit or a point nothing else makes a number in this format.
            const bool may_be_number = i == sign && (c == 'i' || c == 'I' || c == 'n' ||
                                                     c == 'N' || (c == '-' && text[0] == '+'));
            return may_be_number && parse_any_number(text, value);
        }
    }
    const bool negative = sign == 1 && text[0] == '-';
    if (count == 0 || count > 15) return parse_any_number(text, value);
    const double whole = static_cast<double>(digits);
    value = after_point == 0 ? whole : whole / EXACT_POWERS_OF_TEN[after_point];
    if (negative) value = -value;
    return true;
}

}  // namespace

// The loops work on locals: through members, every byte read would store the position again.
void ContentLexer::skip_space_and_comments() {
    const char* data = data_.data();
    const std::size_t size = data_.size();
    std::size_t at = at_;
    while (at < size) {
        if (is_space(data[at])) {
            ++at;
        } else if (data[at] == '%') {
            while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
        } else {
            break;
        }
    }
    at_ = at;
}

std::size_t ContentLexer::regular_run_end(std::size_t at) const {
    const char* data = data_.data();
    const std::size_t size = data_.size();
    while (at < size && is_regular(data[at])) ++at;
    return at;
}

// From just after the opening parenthesis to just after the closing one.
std::size_t ContentLexer::literal_string_length() {
    std::size_t bytes = 0;
    int depth = 1;
    while (at_ < data_.size()) {
        const char c = data_[at_++];
        if (c == '\\') {
            if (at_ >= data_.size()) break;
            const char e = data_[at_++];
            if (e >= '0' && e <= '7') {  // up to three octal digits: one byte
                for (int k = 1;
                     k < 3 && at_ < data_.size() && data_[at_] >= '0' && data_[at_] <= '7'; ++k) {
                    ++at_;
                }
                ++bytes;
            } else if (e == '\r') {  // a line continued: no byte
                if (at_ < data_.size() && data_[at_] == '\n') ++at_;
            } else if (e != '\n') {
                ++bytes;
            }
        } else if (c == '(') {
            ++depth;
            ++bytes;
        } else if (c == ')') {
            if (--depth == 0) break;
            ++bytes;
        } else if (c == '\r') {  // an end of line is one byte, however it is written
            if (at_ < data_.size() && data_[at_] == '\n') ++at_;
            ++bytes;
        } else {
            ++bytes;
        }
    }
    return bytes;
}

// From just after the opening angle bracket to just after the closing one.
std::size_t ContentLexer::hex_string_length() {
    std::size_t digits = 0;
    while (at_ < data_.size()) {
        const char c = data_[at_++];
        if (c == '>') break;
        if (hex_value(c) >= 0) ++digits;
    }
    return (digits + 1) / 2;
}

ContentToken ContentLexer::next() {
    skip_space_and_comments();
    ContentToken token;
    if (at_ >= data_.size()) return token;
    const char c = data_[at_];
    switch (c) {
        case '(':
            ++at_;
            token.kind = ContentToken::Kind::string;
            token.length = literal_string_length();
            return token;
        case '<':
            ++at_;
            if (at_ < data_.size() && data_[at_] == '<') {
                ++at_;
                token.kind = ContentToken::Kind::dict_open;
            } else {
                token.kind = ContentToken::Kind::string;
                token.length = hex_string_length();
            }
            return token;
        case '>':
            ++at_;
            if (at_ < data_.size() && data_[at_] == '>') {
                ++at_;
                token.kind = ContentToken::Kind::dict_close;
            } else {
                token.kind = ContentToken::Kind::other;
            }
            return token;
        case '[':
            ++at_;
            token.kind = ContentToken::Kind::array_open;
            return token;
        case ']':
            ++at_;
            token.kind = ContentToken::Kind::array_close;
            return token;
        case '/': {
            token.kind = ContentToken::Kind::name;
            const std::size_t start = at_++;
            at_ = regular_run_end(at_);
            token.text = data_.substr(start, at_ - start);
            if (token.text.find('#') == std::string_view::npos) return token;
            decoded_name_.clear();
            for (std::size_t i = 0; i < token.text.size(); ++i) {
                const char n = token.text[i];
                if (n == '#' && i + 2 < token.text.size() && hex_value(token.text[i + 1]) >= 0 &&
                    hex_value(token.text[i + 2]) >= 0) {
                    decoded_name_ += static_cast<char>(hex_value(token.text[i + 1]) * 16 +
                                                       hex_value(token.text[i + 2]));
                    i += 2;
                } else {
                    decoded_name_ += n;
                }
            }
            token.text = decoded_name_;
            return token;
        }
        case ')':
        case '{':
        case '}':
            ++at_;
            token.kind = ContentToken::Kind::other;
            return token;
        default:
            break;
    }
    const std::size_t start = at_;
    at_ = regular_run_end(at_);
    const std::string_view text = data_.substr(start, at_ - start);
    if (parse_number(text, token.number)) {
        token.kind = ContentToken::Kind::number;
    } else {
        token.kind = ContentToken::Kind::word;
        token.text = text;
    }
    return token;
}

void ContentLexer::skip_inline_image() {
    // Where an inline image ends is a guess (its data may hold "EI" by chance): qpdf's tokenizer
    // makes it as qpdf's own reading of content does. It reads the content where it stands, not a
    // copy, so that a page of many small images costs no more than their bytes.
    Buffer content(reinterpret_cast<unsigned char*>(const_cast<char*>(data_.data())), data_.size());
    BufferInputSource input("inline image", &content);
    input.seek(static_cast<qpdf_offset_t>(at_), SEEK_SET);
    char after_id;
    input.read(&after_id, 1);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    tokenizer.expectInlineImage(input);
    tokenizer.readToken(input, "inline image", true);
    at_ = static_cast<std::size_t>(input.tell());
}

}  // namespace platform
