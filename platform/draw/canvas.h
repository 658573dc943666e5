// The drawing canvas: pages of text and lines, over libharu.
//
// Texts are UTF-8. A text whose characters the standard Type 1 fonts' WinAnsi (Windows-1252)
// encoding can all show is measured with the standard font's metrics and drawn in Liberation Sans
// (Bold, Italic), whose widths are Helvetica's, one glyph a character at the standard widths. Any
// other text is drawn whole in the Unicode fonts (DejaVu Sans, DejaVu Sans Bold for the bold font,
// slanted for the oblique one; Droid Sans Fallback for Chinese, Japanese and Korean; Lohit
// Devanagari), laid out in reading order and shaped (Arabic letters joined, Devanagari conjuncts
// formed), and measured with those fonts' own widths. Every font is built into the program and
// embedded as a subset of the glyphs drawn; the measure agrees with what is drawn, and every text
// extracts as the characters it holds; a character no font has shows as the font's missing-glyph
// box.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class DrawnFonts;  // platform/draw/drawn_fonts.h

enum class Font { helvetica, helvetica_bold, helvetica_oblique };

enum class Align { left, centre, right };

// What a character outside Latin-1 becomes in the document information (set_info).
inline constexpr char STAND_IN = '?';

class CanvasError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "Helvetica", "Helvetica-Bold" or "Helvetica-Oblique"; throws CanvasError for any other name.
Font font_from_name(std::string_view name);

// Which fonts draw a text: the standard font when it can show every character of the text, else the
// built-in Unicode fonts, laid out left to right or, for a text whose first strong character is
// right-to-left (Hebrew, Arabic), right to left. A text cut into lines (one index cell, one cover
// sheet value) keeps the fonts and the direction of the whole text on every line: pass them to
// text_width and draw_text.
enum class TextFonts { standard, built_in, built_in_right_to_left };
TextFonts text_fonts_for(std::string_view text);

// Width in points of text drawn in font at size: the sum of the characters' advance widths times
// size / 1000, without kerning; in the standard font's metrics where it draws the text, else in
// the built-in Unicode fonts' widths (whole thousandths of the size per glyph). Without fonts, the
// text's own (text_fonts_for); with TextFonts::standard, the built-in fonts all the same where the
// standard font cannot show the text.
double text_width(std::string_view text, Font font, double size);
double text_width(std::string_view text, Font font, double size, TextFonts fonts);

// The text as the canvas draws it, and as it extracts: in Normalization Form C, a soft hyphen shown
// as a hyphen.
std::string drawable_text(std::string_view text);

// The text in the standard fonts' WinAnsi encoding, one byte per character, a character the
// encoding cannot show becoming STAND_IN; and the width in points of such bytes drawn in font at
// size, in the standard metrics. For text written into a page without a canvas (a text layer).
std::string win_ansi_bytes(std::string_view text);
double win_ansi_width(std::string_view bytes, Font font, double size);
// The Unicode character a WinAnsi byte shows; 0 for the codes Windows-1252 leaves undefined.
char32_t unicode_of_win_ansi(unsigned char byte);

// Entries of the document information dictionary a canvas can set.
enum class InfoField { title, author, subject, keywords, creator, producer };
enum class InfoDateField { creation, modification };

// A moment for the information dictionary, with its offset from UTC.
struct InfoDate {
    int year = 2000;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utc_offset_minutes = 0;  // east of UTC is positive
};

// A document being drawn, page by page. Every library error becomes a CanvasError.
//
// Font, size, line width and fill colour belong to the page they were set on: a new page starts
// with no font, line width 1 and black.
class Canvas {
  public:
    // Numbers the glyphs it draws in a set of its own.
    Canvas();
    // Numbers the glyphs it draws in fonts (a set of its own when null), shared with the other
    // documents drawn for one bundle (platform::drawn_fonts of the bundle's document): there one
    // font of each face serves them all. With FontFiles::embedded the document's own fonts hold
    // the glyphs it drew, so that it stands alone too; with FontFiles::left_to_bundle they are
    // stand-ins that name their faces without carrying them (readers show them in a font of their
    // own), for a document whose pages go into the bundle's document and no further.
    enum class FontFiles { embedded, left_to_bundle };
    explicit Canvas(std::shared_ptr<DrawnFonts> fonts, FontFiles files = FontFiles::embedded);
    // A canvas that draws nothing and makes no document: its texts only number their glyphs in
    // fonts, as they would be numbered if drawn. Pages drawn on several threads at once number
    // their glyphs so first, one after another in a fixed order: drawn for real, in any order,
    // they find every glyph numbered, and the numbers (and the bundle's bytes) do not depend on
    // which thread came first. finish_to_memory gives no bytes; finish_to_file throws.
    static Canvas glyphs_only(std::shared_ptr<DrawnFonts> fonts);
    ~Canvas();
    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;

    // Ends the current page, if any, and starts a new one of width x height points. The page
    // size the library stores is held within 3 to 14400 points; coordinates drawn on the page are
    // not changed by that.
    void begin_page(double width, double height);

    void set_font(Font font, double size);
    void set_line_width(double width);
    void set_fill_rgb(double red, double green, double blue);

    // Draws text on baseline y; x is its left end, centre or right end, as align says, by
    // text_width. fonts as for text_width.
    void draw_text(double x, double y, std::string_view text, Align align = Align::left);
    void draw_text(double x, double y, std::string_view text, Align align, TextFonts fonts);
    void draw_line(double x1, double y1, double x2, double y2);
    // Strokes (does not fill) a rectangle with rounded corners; x, y is its lower-left corner.
    void stroke_rounded_rect(double x, double y, double width, double height, double radius);

    int page_count() const;

    // Document information. Texts are stored in PDFDocEncoding: characters outside Latin-1
    // become STAND_IN.
    void set_info(InfoField field, std::string_view text);
    void set_info_date(InfoDateField field, const InfoDate& date);

    // Finishes the document and returns its bytes; the canvas cannot be drawn on afterwards.
    std::string finish_to_memory();
    // Finishes the document and writes it to path, replacing any file there.
    void finish_to_file(const std::filesystem::path& path);

  private:
    struct Impl;
    explicit Canvas(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
