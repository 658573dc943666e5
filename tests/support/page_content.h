// Reads back what a page draws: the texts with font, size, position and colour, and the stroked
// paths, from the page's content stream. Enough of the content-stream language for the pages the
// canvas writes (BT/ET, Tf, Td, Tm, Tj, TJ, w, rg, q/Q, m, l, c, re, h and the painting operators).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

struct DrawnText {
    std::string font;  // the BaseFont without a subset's tag, e.g. "LiberationSans-Bold"
    double size = 0;
    double x = 0;  // start of the text run (from Td/Tm; advances within one BT are not tracked)
    double y = 0;
    std::string text;  // UTF-8: through the font's ToUnicode map where it has one, else WinAnsi
    double red = 0, green = 0, blue = 0;
};

struct PathSegment {
    std::string op;  // "m", "l", "c", "re" or "h"
    std::vector<double> numbers;
};

struct DrawnPath {
    std::vector<PathSegment> segments;
    std::string paint;  // "S", "s", "f", "B", "n", ...
    double line_width = 1;
};

struct PageContent {
    std::vector<DrawnText> texts;
    std::vector<DrawnPath> paths;
};

// A composite font's character ids (two bytes each) and the texts they stand for.
using ToUnicode = std::map<unsigned, std::string>;

// Parses a decoded content stream; font_names maps font resource names ("F1") to BaseFonts, and
// to_unicode those of composite fonts to their maps.
PageContent parse_page_content(const std::string& content,
                               const std::map<std::string, std::string>& font_names);
PageContent parse_page_content(const std::string& content,
                               const std::map<std::string, std::string>& font_names,
                               const std::map<std::string, ToUnicode>& to_unicode);

// Opens the file and reads back one page.
PageContent read_page(const std::filesystem::path& pdf_path, int page_0based);

// The texts drawn exactly equal to text, in drawing order.
std::vector<DrawnText> texts_equal_to(const PageContent& page, const std::string& text);

}  // namespace test_support
