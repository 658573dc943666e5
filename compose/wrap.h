// Cutting texts into lines that fit a column, with the canvas's one text measure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace compose {

// Splits text at runs of Unicode white space and fills lines greedily to max_width points in the
// named standard font at font_size; a word wider than the column is broken into character chunks.
// Never empty: a text without words gives one empty line. Throws platform::CanvasError for an
// unknown font name.
std::vector<std::string> wrap_text(std::string_view text, std::string_view font_name, int font_size,
                                   double max_width);

}  // namespace compose
