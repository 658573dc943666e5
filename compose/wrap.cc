#include "compose/wrap.h"

#include "platform/draw/canvas.h"
#include "platform/text/text.h"

namespace compose {

platform::TextFonts wrapped_text_fonts(std::string_view text) {
    return platform::text_fonts_for(platform::collapse_white_space(text));
}

std::vector<std::string> wrap_text(std::string_view text, std::string_view font_name, int font_size,
                                   double max_width) {
    const platform::Font font = platform::font_from_name(font_name);
    // Every line is measured in the fonts of the whole text, which draw it.
    const platform::TextFonts fonts = wrapped_text_fonts(text);
    auto fits = [&](const std::string& candidate) {
        return platform::text_width(candidate, font, font_size, fonts) <= max_width;
    };

    // Breaks one word into the longest runs of code points that fit; a code point wider than the
    // column on its own still gets a chunk of its own.
    auto split_long_word = [&](const std::string& word) {
        std::vector<std::string> chunks;
        std::string chunk;
        for (char32_t c : platform::utf32_from_utf8(word)) {
            std::string character = platform::utf8_from_utf32(std::u32string_view(&c, 1));
            if (fits(chunk + character)) {
                chunk += character;
            } else {
                if (!chunk.empty()) chunks.push_back(chunk);
                chunk = character;
            }
        }
        if (!chunk.empty()) chunks.push_back(chunk);
        return chunks;
    };

    std::vector<std::string> words;
    std::u32string word;
    for (char32_t c : platform::utf32_from_utf8(text)) {
        if (platform::is_white_space(c)) {
            if (!word.empty()) words.push_back(platform::utf8_from_utf32(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(platform::utf8_from_utf32(word));
    if (words.empty()) return {""};

    // Greedy fill; a line's first word is taken without measuring it.
    std::vector<std::string> lines;
    std::string line = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string candidate = line + " " + words[i];
        if (fits(candidate)) {
            line = std::move(candidate);
        } else {
            lines.push_back(std::move(line));
            line = words[i];
        }
    }
    lines.push_back(std::move(line));

    // Only single words can be too wide here: joined lines were measured when they were formed.
    std::vector<std::string> result;
    for (std::string& l : lines) {
        if (fits(l)) {
            result.push_back(std::move(l));
        } else {
            for (std::string& chunk : split_long_word(l)) result.push_back(std::move(chunk));
        }
    }
    return result;
}

}  // namespace compose
