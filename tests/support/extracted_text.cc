/*
 * Gets a page's text and character positions from command-line readers run through run_shell, and
 * picks their markup apart with regular expressions rather than an XML parser. Both readers of a
 * page follow the same path: run the tool, throw on a non-zero status, then walk the matches in
 * the order of the output, which keeps the reader's order. Escaped characters are turned back by
 * without_entities in both.
 */
#include "tests/support/extracted_text.h"

#include <regex>
#include <stdexcept>

#include "tests/support/raw_pdf.h"

namespace test_support {

namespace {

std::string without_entities(std::string text) {
    // &amp; comes last on purpose: decoded first, "&amp;lt;" would become "&lt;" and then "<",
    // while the text it stands for is "&lt;".
    static const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
        {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        // The search goes on behind the character just put in, so the "&" decoded from "&amp;amp;"
        // is not taken for the start of another entity.
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + character.size())) {
            text.replace(at, entity.size(), character);
        }
    }
    return text;
}

}  // namespace

std::vector<ExtractedLine> extracted_lines(const std::filesystem::path& pdf, int page_1based) {
    const std::string page = std::to_string(page_1based);
    const ProcessResult result = run_shell("pdftotext -bbox-layout -f " + page + " -l " + page +
                                           " '" + pdf.string() + "' -");
    if (result.exit_status != 0) throw std::runtime_error("pdftotext failed: " + result.err);
    // A line element spans several rows of output and . does not match a newline, hence [\s\S];
    // the lazy *? stops at the nearest </line> instead of the page's last one.
    static const std::regex line_re(
        R"re(<line xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([\s\S]*?)</line>)re");
    static const std::regex word_re(R"re(<word[^>]*>([^<]*)</word>)re");
    std::vector<ExtractedLine> lines;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line_re);
         it != std::sregex_iterator(); ++it) {
        ExtractedLine line;
        line.x_min = std::stod((*it)[1]);
        line.y_min = std::stod((*it)[2]);
        line.x_max = std::stod((*it)[3]);
        line.y_max = std::stod((*it)[4]);
        const std::string words = (*it)[5];
        for (auto w = std::sregex_iterator(words.begin(), words.end(), word_re);
             w != std::sregex_iterator(); ++w) {
            if (!line.text.empty()) line.text += ' ';
            line.text += without_entities((*w)[1]);
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<DrawnCharacter> drawn_characters(const std::filesystem::path& pdf, int page_1based) {
    const ProcessResult result = run_shell("mutool draw -q -F stext -o - '" + pdf.string() + "' " +
                                           std::to_string(page_1based) + " 2>/dev/null");
    if (result.exit_status != 0) throw std::runtime_error("mutool draw failed: " + result.err);
    // Group 4 matches only when c is a hexadecimal entity; a plain character or a named entity is
    // found in group 3.
    static const std::regex char_re(
        R"re(<char [^>]*x="([-0-9.]+)" y="([-0-9.]+)"[^>]* c="(&#x([0-9a-fA-F]+);|[^"]*)"/>)re");
    std::vector<DrawnCharacter> out;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), char_re);
         it != std::sregex_iterator(); ++it) {
        DrawnCharacter c;
        c.x = std::stod((*it)[1]);
        c.y = std::stod((*it)[2]);
        if ((*it)[4].matched) {
            c.c = static_cast<char32_t>(std::stoul((*it)[4], nullptr, 16));
        } else {
            const std::string text = without_entities((*it)[3]);
            if (text.size() != 1) continue;  // one ASCII character, or none
            c.c = static_cast<unsigned char>(text[0]);
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace test_support
