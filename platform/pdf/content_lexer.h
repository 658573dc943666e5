// The tokens of a content stream, read without making an object of each: for reading what a page
// draws where thousands of operators are the rule (a scan's text layer), not for rewriting it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct ContentToken {
    enum class Kind {
        number,
        string,
        name,
        word,  // an operator, or true, false and null
        array_open,
        array_close,
        dict_open,
        dict_close,
        other,  // a brace, or a stray delimiter
        end,
    };
    Kind kind = Kind::end;
    double number = 0;       // a number's value; 0 for one that is not finite
    std::size_t length = 0;  // a string's bytes, its escapes decoded
    // A name, with its slash and its #xx codes decoded; a word. Valid until the next token.
    std::string_view text;
};

class ContentLexer {
  public:
    explicit ContentLexer(std::string_view data) : data_(data) {}
    ContentToken next();
    // Right after the ID operator: passes over the inline image's data, up to its EI.
    void skip_inline_image();

  private:
    void skip_space_and_comments();
    std::size_t regular_run_end(std::size_t at) const;  // past the name or word at `at`
    std::size_t literal_string_length();
    std::size_t hex_string_length();

    std::string_view data_;
    std::size_t at_ = 0;
    std::string decoded_name_;  // a name with #xx codes, decoded
};

}  // namespace platform
