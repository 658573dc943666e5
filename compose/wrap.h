// Cutting texts into lines that fit a column, with the canvas's one text measure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/draw/canvas.h"

namespace compose {

// Splits text at runs of Unicode white space and fills lines greedily to max_width points in the
// named standard font at font_size, or in the built-in Unicode fonts when the standard font cannot
// show the whole text (wrapped_text_fonts: draw the lines with those fonts); a word wider than the
// column is broken into character chunks.
// Never empty: a text without words gives one empty line. Throws platform::CanvasError for an
// unknown font name.
std::vector<std::string> wrap_text(std::string_view text, std::string_view font_name, int font_size,
                                   double max_width);

// The fonts that measure and draw every line wrap_text makes of text: those of its words, each run
// of white space being a plain space on the lines.
platform::TextFonts wrapped_text_fonts(std::string_view text);

}  // namespace compose
