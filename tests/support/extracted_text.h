// What a second reader extracts from a PDF page: poppler's pdftotext, line by line with the lines'
// boxes; and MuPDF's characters where each is drawn. POSIX only, like run_shell
// (tests/CMakeLists.txt leaves the tests that call it out of the Windows build).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// One line as the reader groups it: its words joined by single spaces, and its box in points
// with y counted from the page's top, as the reader gives it.
struct ExtractedLine {
    std::string text;
    double x_min = 0;
    double y_min = 0;
    double x_max = 0;
    double y_max = 0;
};

// The lines of one page, in the reader's order. Throws std::runtime_error when pdftotext fails.
std::vector<ExtractedLine> extracted_lines(const std::filesystem::path& pdf, int page_1based);

// One character where MuPDF finds it drawn: its left end, and its baseline from the page's top.
struct DrawnCharacter {
    char32_t c = 0;
    double x = 0;
    double y = 0;
};

// The characters of one page as MuPDF 1.21 reads them from the glyphs (mutool draw -F stext,
// which takes no actual text in place of the glyphs'), in the reader's order. Throws
// std::runtime_error when mutool fails.
std::vector<DrawnCharacter> drawn_characters(const std::filesystem::path& pdf, int page_1based);

}  // namespace test_support
