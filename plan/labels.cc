#include "plan/labels.h"

#include <array>
#include <optional>

#include "platform/text/text.h"

namespace plan {

namespace {

// The date may not touch a word character: a letter, a decimal digit or "_". The engine's own
// "\b" counts more: combining marks, other connector punctuation (the fullwidth low line of
// Japanese names) and letter-like symbols such as circled letters.
const platform::Regex& date_re() {
    static const platform::Regex re(
        R"((?<![\p{L}\p{Nd}_])(\d{4})-(\d{2})-(\d{2})(?![\p{L}\p{Nd}_]))");
    return re;
}

// White space is named by its Unicode property rather than left to the engine's "\s".
const platform::Regex& display_title_re() {
    static const platform::Regex re(
        R"(^[\p{White_Space}]*\d{4}-\d{2}-\d{2}(?:[\p{White_Space}]+\d{3,6})?[\p{White_Space}]+)",
        {.case_insensitive = true});
    return re;
}

constexpr std::array<std::string_view, 13> MONTHS_FULL = {
    "",     "January", "February",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};

// The value of a run of Unicode decimal digits; nothing if any character is not one.
std::optional<long long> digits_value(const std::string& digits) {
    long long value = 0;
    for (char32_t c : platform::utf32_from_utf8(digits)) {
        std::optional<int> d = platform::decimal_digit_value(c);
        if (!d) return std::nullopt;
        value = value * 10 + *d;
    }
    return value;
}

bool is_leap_year(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(long long y, long long m) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : DAYS[m - 1];
}

// The name without its extension; the extension starts at the last dot, which must be neither
// the first nor the last character.
std::string_view stem_of(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

}  // namespace

std::string alpha_label(long long n) {
    std::string label;
    while (n > 0) {
        long long remainder = (n - 1) % 26;
        label.insert(label.begin(), static_cast<char>('A' + remainder));
        n = (n - 1) / 26;
    }
    return label;
}

std::string date_from_title(std::string_view title) {
    if (title.empty()) return "";
    std::optional<platform::Regex::Match> match = date_re().search(title);
    if (!match) return "";
    std::optional<long long> y = digits_value(*match->groups[1]);
    std::optional<long long> m = digits_value(*match->groups[2]);
    std::optional<long long> d = digits_value(*match->groups[3]);
    if (!y || !m || !d) return "";
    if (*y < 1 || *y > 9999 || *m < 1 || *m > 12 || *d < 1 || *d > days_in_month(*y, *m)) {
        return "";
    }
    return std::to_string(*d) + " " + std::string(MONTHS_FULL[*m]) + " " + std::to_string(*y);
}

std::string clean_display_title(std::string_view title) {
    if (title.empty()) return "";
    // Match offsets refer to the text with invalid UTF-8 dropped, so work on that text.
    std::string stem = platform::valid_utf8(stem_of(title));
    std::string rest = stem;
    if (std::optional<platform::Regex::Match> match = display_title_re().match_at_start(stem)) {
        rest = stem.substr(match->end);
    }
    std::string cleaned = platform::trim_white_space(rest);
    if (!cleaned.empty()) return cleaned;
    return stem;
}

std::string bookmark_title(const Entry& entry) {
    return entry.annexure_letter + ". " + clean_display_title(entry.title);
}

std::string annexure_letter_for_page(const Plan& entries, int page_1based) {
    for (const Entry& entry : entries) {
        if (entry.start_page_1based <= page_1based && page_1based <= entry.end_page_1based) {
            return entry.annexure_letter;
        }
    }
    return "";
}

}  // namespace plan
