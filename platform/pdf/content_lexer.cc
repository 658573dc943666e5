#include "platform/pdf/content_lexer.h"

#include <charconv>
#include <cmath>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace platform {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(char c) {
    switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
            return true;
        default:
            return false;
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the text is a number as PDF writes one (an optional sign, digits with at most one
// point), and its value.
bool parse_number(std::string_view text, double& value) {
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

}  // namespace

void ContentLexer::skip_space_and_comments() {
    while (at_ < data_.size()) {
        if (is_space(data_[at_])) {
            ++at_;
        } else if (data_[at_] == '%') {
            while (at_ < data_.size() && data_[at_] != '\n' && data_[at_] != '\r') ++at_;
        } else {
            return;
        }
    }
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
            while (at_ < data_.size() && !is_space(data_[at_]) && !is_delimiter(data_[at_])) ++at_;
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
    while (at_ < data_.size() && !is_space(data_[at_]) && !is_delimiter(data_[at_])) ++at_;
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
