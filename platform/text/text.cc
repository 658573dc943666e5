/*
 * Turns UTF-8 into code points or ICU's UTF-16, works on those and encodes the result back.
 * decode_one is the single judge of validity: the trimming, collapsing and comparing functions
 * reach it through utf32_from_utf8, the ICU-based ones through valid_utf8 inside
 * unicode_from_utf8, so both drop the same bytes. A Regex compiles its pattern once, and each
 * search builds its own matcher from it and maps UTF-16 positions back to byte offsets.
 */
#include "platform/text/text.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace platform {

namespace {

// Decodes one code point at text[i], advancing i; nothing for an invalid sequence (i then moves
// past the first byte of it).
std::optional<char32_t> decode_one(std::string_view text, std::size_t& i) {
    // Unsigned, because a plain char may be negative from 0x80 up and would fail the tests below.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = 0;
    char32_t c = 0;
    char32_t min = 0;
    // min is the smallest code point that needs this length, so that longer spellings can be
    // refused: C0 80 decodes to 0, below 0x80.
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return std::nullopt;
    }
    // A sequence cut off by the end loses only its first byte, so what follows is still read: E2
    // 41 gives "A".
    if (i + length > text.size()) {
        ++i;
        return std::nullopt;
    }
    for (int k = 1; k < length; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Surrogates are refused too: ED A0 80 decodes to 0xD800, and its last two bytes are then
    // dropped one by one as stray continuation bytes.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    i += length;
    return c;
}

icu::UnicodeString unicode_from_utf8(std::string_view text) {
    // Cleaned first, since ICU would put U+FFFD in place of invalid bytes instead of dropping
    // them.
    std::string valid = valid_utf8(text);
    // ICU strings are indexed by int32_t.
    if (valid.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2)) {
        // UTF-16 never needs more units than UTF-8 has bytes, so a text within the limit has only
        // indexes that fit.
        throw std::length_error("text too long for the Unicode library");
    }
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
}

std::string utf8_from_unicode(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Byte offset in utf8 of UTF-16 index in text.
std::size_t utf8_offset(const icu::UnicodeString& text, int32_t utf16_index) {
    // Encodes the whole prefix to measure it, so the cost grows with the index. In "é1", index 1
    // gives offset 2.
    std::string prefix;
    text.tempSubString(0, utf16_index).toUTF8String(prefix);
    return prefix.size();
}

}  // namespace

std::u32string utf32_from_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // decode_one moves i forward even when it returns nothing, so the loop always ends.
        if (auto c = decode_one(text, i)) out.push_back(*c);
    }
    return out;
}

std::string utf8_from_utf32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Surrogates have no UTF-8 form and are skipped; values above 0x10FFFF match no branch
            // and vanish likewise.
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            // U+20AC, for example, becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string valid_utf8(std::string_view bytes) { return utf8_from_utf32(utf32_from_utf8(bytes)); }

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::optional<int> decimal_digit_value(char32_t c) {
    // The category decides: U+0663, an Arabic-Indic three, gives 3, while superscript two, U+00B2,
    // gives nothing.
    if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return std::nullopt;
    int value = u_charDigitValue(static_cast<UChar32>(c));
    if (value < 0) return std::nullopt;
    return value;
}

std::string lower_case(std::string_view text) {
    icu::UnicodeString u = unicode_from_utf8(text);
    // The root locale keeps the result independent of the machine's language: "I" becomes "i" even
    // on a Turkish system.
    u.toLower(icu::Locale::getRoot());
    return utf8_from_unicode(u);
}

int compare_code_points(std::string_view a, std::string_view b) {
    std::u32string ua = utf32_from_utf8(a);
    std::u32string ub = utf32_from_utf8(b);
    // UTF-16 order would differ, placing U+10000 before U+FFFF. Texts that differ only in invalid
    // bytes compare equal.
    return ua.compare(ub);
}

std::string trim_white_space(std::string_view text) {
    std::u32string u = utf32_from_utf8(text);
    // For text that is all white space the two ends meet, which leaves an empty string.
    std::size_t begin = 0;
    std::size_t end = u.size();
    while (begin < end && is_white_space(u[begin])) ++begin;
    while (end > begin && is_white_space(u[end - 1])) --end;
    return utf8_from_utf32(std::u32string_view(u).substr(begin, end - begin));
}

std::string collapse_white_space(std::string_view text) {
    std::u32string out;
    bool pending_space = false;
    for (char32_t c : utf32_from_utf8(text)) {
        if (is_white_space(c)) {
            // A space is owed only after some output and paid only before the next character, so
            // neither end gets one: "  a \t b " becomes "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(U' ');
        pending_space = false;
        out.push_back(c);
    }
    return utf8_from_utf32(out);
}

std::string Regex::literal(std::string_view text) {
    std::string out;
    for (unsigned char c : valid_utf8(text)) {
        bool ascii_alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (ascii_alnum || c >= 0x80) {
            // Characters outside ASCII are never pattern syntax.
            out.push_back(static_cast<char>(c));
        } else {
            // The longest result, such as \x{2e} for a full stop, takes six characters and the
            // terminator.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x{%02x}", c);
            out += escaped;
        }
    }
    return out;
}

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options) : impl_(std::make_unique<Impl>()) {
    uint32_t flags = 0;
    if (options.case_insensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.dot_matches_all) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error;
    impl_->pattern.reset(
        icu::RegexPattern::compile(unicode_from_utf8(pattern), flags, parse_error, status));
    if (U_FAILURE(status) || !impl_->pattern) {
        throw std::invalid_argument("bad regular expression: " + std::string(pattern) + ": " +
                                    u_errorName(status));
    }
}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it. A moved-from Regex
// holds no pattern and must not be searched with.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {

std::optional<Regex::Match> run_match(const icu::RegexPattern& pattern, std::string_view text,
                                      bool at_start) {
    // Has to outlive the matcher, which refers to this string and keeps no copy.
    icu::UnicodeString u = unicode_from_utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(u, status));
    if (U_FAILURE(status)) throw std::runtime_error("regular expression failed");
    // lookingAt must match from the first character but need not reach the end of the text.
    bool found = at_start ? matcher->lookingAt(status) : matcher->find(status);
    if (U_FAILURE(status)) throw std::runtime_error("regular expression failed");
    if (!found) return std::nullopt;
    Regex::Match match;
    int32_t begin = matcher->start(status);
    int32_t end = matcher->end(status);
    match.begin = utf8_offset(u, begin);
    match.end = utf8_offset(u, end);
    // groupCount leaves out group 0, hence the <=.
    for (int32_t g = 0; g <= matcher->groupCount(); ++g) {
        int32_t gs = matcher->start(g, status);
        // A start of -1 marks a group that took no part, kept apart from one that matched an empty
        // string.
        if (gs < 0) {
            match.groups.emplace_back();
        } else {
            match.groups.emplace_back(utf8_from_unicode(matcher->group(g, status)));
        }
    }
    // One check covers the calls above, because ICU functions do nothing once status holds a
    // failure.
    if (U_FAILURE(status)) throw std::runtime_error("regular expression failed");
    return match;
}

}  // namespace

std::optional<Regex::Match> Regex::search(std::string_view text) const {
    return run_match(*impl_->pattern, text, false);
}

std::optional<Regex::Match> Regex::match_at_start(std::string_view text) const {
    return run_match(*impl_->pattern, text, true);
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
    icu::UnicodeString u = unicode_from_utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) throw std::runtime_error("regular expression failed");
    // Appended by hand, so "$1" stays as written, where ICU's own replacement would read it as a
    // group.
    icu::UnicodeString literal = unicode_from_utf8(replacement);
    icu::UnicodeString out;
    int32_t last = 0;
    // last is where the previous match ended. Replacing "b" with "x" in "abcb" appends "a", "x",
    // "c", "x", then an empty tail.
    while (matcher->find(status) && U_SUCCESS(status)) {
        out.append(u, last, matcher->start(status) - last);
        out.append(literal);
        last = matcher->end(status);
    }
    if (U_FAILURE(status)) throw std::runtime_error("regular expression failed");
    out.append(u, last, u.length() - last);
    return utf8_from_unicode(out);
}

}  // namespace platform
