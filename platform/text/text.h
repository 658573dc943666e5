// Unicode text services over ICU: code points, white space, digits, case and regular expressions.
// All texts are UTF-8.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Decodes UTF-8, dropping every byte sequence that is not valid UTF-8.
std::u32string utf32_from_utf8(std::string_view text);
std::string utf8_from_utf32(std::u32string_view text);
// Re-encodes text with every invalid UTF-8 byte sequence dropped.
std::string valid_utf8(std::string_view bytes);

// Unicode White_Space property (tabs, line breaks, the no-break space and the like).
bool is_white_space(char32_t c);

// Numeric value of a Unicode decimal digit (general category Nd), or nothing.
std::optional<int> decimal_digit_value(char32_t c);

// Full Unicode lower-case mapping (root locale): one character may become several.
std::string lower_case(std::string_view text);

// Compares two texts code point by code point: negative, zero or positive.
int compare_code_points(std::string_view a, std::string_view b);

// Text with Unicode white space removed from both ends.
std::string trim_white_space(std::string_view text);

// Text trimmed, with every inner run of Unicode white space made one plain space.
std::string collapse_white_space(std::string_view text);

// A compiled ICU regular expression. "\d" is any Unicode decimal digit and "\b" a Unicode word
// boundary; write "[\p{White_Space}]" for any Unicode white space.
class Regex {
  public:
    struct Options {
        bool case_insensitive = false;
        bool dot_matches_all = false;
    };

    // A pattern that matches text literally, whatever characters it holds.
    static std::string literal(std::string_view text);

    // A match: byte offsets into the searched text (after invalid UTF-8 is dropped from it) and
    // the captured groups (group 0 is the whole match); a group that took no part in the match is
    // empty.
    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::vector<std::optional<std::string>> groups;
    };

    explicit Regex(std::string_view pattern);
    Regex(std::string_view pattern, Options options);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // First (leftmost) match anywhere in text.
    std::optional<Match> search(std::string_view text) const;
    // Match that starts at the beginning of text.
    std::optional<Match> match_at_start(std::string_view text) const;
    // Every match replaced by replacement, taken literally.
    std::string replace_all(std::string_view text, std::string_view replacement) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
