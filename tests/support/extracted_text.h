// What a second reader extracts from a PDF page: poppler's pdftotext, line by line with the lines'
// boxes. POSIX only, like run_shell (tests/CMakeLists.txt leaves the tests that call it out of the
// Windows build).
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

}  // namespace test_support
