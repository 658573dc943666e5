/*
 * Measures text and draws pages of text and lines through libharu, with ICU to normalize text and
 * HarfBuzz to look up glyphs. A text is brought to Normalization Form C, then either encoded to
 * one byte a character and laid out at the standard widths, or laid out whole in the built-in
 * Unicode fonts; measuring and drawing take the same branch, so that alignment agrees with the
 * width reported. The canvas keeps its state in a heap-allocated Impl, where the library's error
 * callback records failures that check turns into exceptions after each call. Calls go in order:
 * begin a page, set a font before any text, draw, then finish once. A canvas that only numbers
 * glyphs goes through the same steps with no document behind it.
 */
#include "platform/draw/canvas.h"

#include <hb.h>
#include <hpdf.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "platform/draw/canvas_fonts.h"
#include "platform/draw/text_layout.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace platform {

namespace {

// Held as doubles because std::clamp in begin_page needs its three arguments to be of one type.
constexpr double MIN_PAGE_SIDE = HPDF_MIN_PAGE_SIZE;
constexpr double MAX_PAGE_SIDE = HPDF_MAX_PAGE_SIZE;
constexpr unsigned char STAND_IN_BYTE = static_cast<unsigned char>(STAND_IN);

const char* base_font_name(Font font) {
    switch (font) {
        case Font::helvetica:
            return "Helvetica";
        case Font::helvetica_bold:
            return "Helvetica-Bold";
        case Font::helvetica_oblique:
            return "Helvetica-Oblique";
    }
    return "Helvetica";
}

std::string hex_code(HPDF_STATUS code) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(code));
    return buffer;
}

// Windows-1252 codes 0x80 to 0x9F; 0 where the code is undefined.
constexpr std::array<char16_t, 32> WIN_ANSI_HIGH = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The WinAnsi byte that shows c, or nothing when the encoding cannot show it. Controls and the
// codes Windows-1252 leaves undefined draw nothing in the standard fonts, so they count as
// unshowable too.
std::optional<unsigned char> win_ansi_byte(char32_t c) {
    // Printable ASCII keeps its own code. 0x7F lies outside this range and the next and is not in
    // the table, so it ends as unshowable, like the other controls.
    if (c >= 0x20 && c <= 0x7E) return static_cast<unsigned char>(c);
    if (c >= 0xA0 && c <= 0xFF) {
        // The soft hyphen is shown as a hyphen; draw the hyphen itself so that every reader
        // agrees on its width (libharu's table gives 0xAD another width than the glyph's).
        if (c == 0xAD) return static_cast<unsigned char>('-');
        return static_cast<unsigned char>(c);
    }
    // The byte is 0x80 plus the position in the table: U+2013 stands at index 22 and gives 0x96.
    // The test against 0 keeps U+0000 from matching an undefined slot, which would give 0x81.
    for (std::size_t i = 0; i < WIN_ANSI_HIGH.size(); ++i) {
        if (WIN_ANSI_HIGH[i] != 0 && WIN_ANSI_HIGH[i] == c) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return std::nullopt;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Code points of text in Normalization Form C, invalid UTF-8 dropped.
std::u32string nfc_code_points(std::string_view text) {
    // ASCII is valid UTF-8 and already in Normalization Form C, so each byte is its own code point
    // and ICU is not needed.
    if (is_ascii(text)) return std::u32string(text.begin(), text.end());
    std::string valid = valid_utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizer the text is still usable, only not composed: an accent written as a
    // separate combining mark stays separate. The same holds if normalize itself fails below.
    if (U_FAILURE(status) || nfc == nullptr) return utf32_from_utf8(valid);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    icu::UnicodeString normal = nfc->normalize(source, status);
    if (U_FAILURE(status)) return utf32_from_utf8(valid);
    std::string out;
    normal.toUTF8String(out);
    return utf32_from_utf8(out);
}

// The text in the standard fonts' encoding, one byte per character; nothing when the encoding
// cannot show one of its characters.
std::optional<std::string> standard_font_bytes(std::string_view text) {
    std::string out;
    // ASCII can fail too: a tab or a line break has no WinAnsi byte here, and one of them makes
    // the whole text unencodable.
    if (is_ascii(text)) {
        out.reserve(text.size());
        for (char ch : text) {
            auto b = win_ansi_byte(static_cast<unsigned char>(ch));
            if (!b) return std::nullopt;
            out.push_back(static_cast<char>(*b));
        }
        return out;
    }
    // Composing first lets more texts pass: e followed by U+0301 becomes U+00E9 and fits in the
    // byte 0xE9, while the combining accent by itself would be refused.
    std::u32string code_points = nfc_code_points(text);
    out.reserve(code_points.size());
    for (char32_t c : code_points) {
        auto b = win_ansi_byte(c);
        if (!b) return std::nullopt;
        out.push_back(static_cast<char>(*b));
    }
    return out;
}

// The characters a text drawn in the built-in Unicode fonts shows: the soft hyphen shows as a
// hyphen there too.
std::u32string unicode_font_code_points(std::string_view text) {
    std::u32string code_points = nfc_code_points(text);
    std::replace(code_points.begin(), code_points.end(), U'\u00AD', U'-');
    return code_points;
}

// The direction the built-in fonts lay a text out in: a line's own where no whole text gave one.
TextDirection direction_for(TextFonts fonts) {
    // TextFonts::standard reaches the default case when the caller asked for the standard fonts
    // but they cannot show the text.
    switch (fonts) {
        case TextFonts::built_in:
            return TextDirection::left_to_right;
        case TextFonts::built_in_right_to_left:
            return TextDirection::right_to_left;
        default:
            return TextDirection::own;
    }
}

using WidthTable = std::array<int, 256>;

// libharu calls this from C code, so the error goes into the flag passed as user data and is
// examined once control is back in build_width_table.
void record_table_error(HPDF_STATUS, HPDF_STATUS, void* user_data) {
    *static_cast<bool*>(user_data) = true;
}

// Advance widths, in thousandths of the size, of every byte of the font under WinAnsi, as
// libharu's copy of the standard metrics gives them.
WidthTable build_width_table(Font font) {
    bool failed = false;
    // A throwaway document, made only because libharu hands out font metrics through one.
    HPDF_Doc doc = HPDF_New(record_table_error, &failed);
    if (doc == nullptr) throw CanvasError("text measure: cannot start the PDF library");
    WidthTable table{};
    HPDF_Font handle = HPDF_GetFont(doc, base_font_name(font), "WinAnsiEncoding");
    if (handle != nullptr && !failed) {
        for (int code = 0; code < 256; ++code) {
            const auto byte = static_cast<HPDF_BYTE>(code);
            // Measuring a text of one byte gives that byte's advance. The table has an entry for
            // each of the 256 codes, so any byte can index it.
            table[code] = static_cast<int>(HPDF_Font_TextWidth(handle, &byte, 1).width);
        }
    }
    // Freed before the outcome is tested, so that the throw below does not leak the document;
    // handle is only compared with null from here on.
    HPDF_Free(doc);
    if (handle == nullptr || failed) {
        throw CanvasError(std::string("text measure: cannot load the metrics of ") +
                          base_font_name(font));
    }
    return table;
}

const WidthTable& width_table(Font font) {
    // Built on the first call and shared from then on; C++ makes this initialization happen once
    // even when threads arrive together, and tries it again later if it throws. The order must
    // stay that of the Font enumerators, since the enumerator's value is the index.
    static const std::array<WidthTable, 3> tables = {build_width_table(Font::helvetica),
                                                     build_width_table(Font::helvetica_bold),
                                                     build_width_table(Font::helvetica_oblique)};
    return tables[static_cast<std::size_t>(font)];
}

double width_of_bytes(std::string_view bytes, Font font, double size) {
    const WidthTable& table = width_table(font);
    // Summed as integers and scaled once at the end, so no rounding builds up over a long text:
    // 1500 units at size 10 make 15 points. The cast to unsigned char keeps bytes from 0x80 up
    // from becoming negative indexes.
    long long units = 0;
    for (char ch : bytes) units += table[static_cast<unsigned char>(ch)];
    return static_cast<double>(units) * size / 1000.0;
}

}  // namespace

char32_t unicode_of_win_ansi(unsigned char byte) {
    // Only 0x80 to 0x9F differ from Unicode: 0x80 gives U+20AC, while 0xE9 is returned unchanged
    // as U+00E9.
    if (byte >= 0x80 && byte < 0xA0) return WIN_ANSI_HIGH[byte - 0x80];
    return byte;
}

namespace {

// Liberation Sans has Helvetica's widths: its faces draw the texts of the standard fonts.
FontFace standard_face(Font font) {
    switch (font) {
        case Font::helvetica:
            return FontFace::liberation_sans;
        case Font::helvetica_bold:
            return FontFace::liberation_sans_bold;
        case Font::helvetica_oblique:
            return FontFace::liberation_sans_italic;
    }
    return FontFace::liberation_sans;
}

// A text in the standard fonts' encoding laid out in its Liberation face: one glyph a character,
// each as wide as the standard metrics say (they measured the text), whatever the face's own
// advance.
TextLayout standard_layout(std::string_view bytes, Font font) {
    const WidthTable& table = width_table(font);
    GlyphRun run;
    run.face = standard_face(font);
    TextLayout layout;
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        PlacedGlyph glyph;
        const char32_t c = unicode_of_win_ansi(byte);
        hb_codepoint_t id = 0;
        // When the face has no glyph for the character, glyph_id keeps the value PlacedGlyph
        // starts with, and the character still takes up its standard width.
        if (hb_font_get_nominal_glyph(font_handle(run.face), c, &id)) glyph.glyph_id = id;
        // The same table entries that width_of_bytes adds up, so layout.width equals the width
        // text_width measured, before scaling by the size.
        glyph.advance = table[byte];
        glyph.text = std::u32string(1, c);
        layout.width += glyph.advance;
        run.glyphs.push_back(std::move(glyph));
    }
    // An empty text gives a layout without runs, which draw_text takes as nothing to draw.
    if (!run.glyphs.empty()) layout.runs.push_back(std::move(run));
    return layout;
}

// libharu writes any number beyond +-32767 as that limit: refuse it rather than draw elsewhere.
HPDF_REAL real(double value, const char* what) {
    // NaN needs the separate test: it compares false with the limit and would otherwise pass.
    if (!std::isfinite(value) || std::fabs(value) > HPDF_LIMIT_MAX_REAL) {
        throw CanvasError(std::string("drawing: ") + what + " is out of range (" +
                          std::to_string(value) + ")");
    }
    return static_cast<HPDF_REAL>(value);
}

}  // namespace

Font font_from_name(std::string_view name) {
    if (name == "Helvetica") return Font::helvetica;
    if (name == "Helvetica-Bold") return Font::helvetica_bold;
    if (name == "Helvetica-Oblique") return Font::helvetica_oblique;
    throw CanvasError("unknown font \"" + std::string(name) +
                      "\"; use Helvetica, Helvetica-Bold or Helvetica-Oblique");
}

TextFonts text_fonts_for(std::string_view text) {
    // Only whether the encoding succeeds matters here; the bytes are dropped. One unshowable
    // character sends the whole text to the built-in fonts, so a text does not mix the two sets.
    if (standard_font_bytes(text)) return TextFonts::standard;
    return is_right_to_left(unicode_font_code_points(text)) ? TextFonts::built_in_right_to_left
                                                            : TextFonts::built_in;
}

double text_width(std::string_view text, Font font, double size) {
    // Where the standard font cannot show the text, this ends in the built-in fonts with the
    // direction the text has by itself.
    return text_width(text, font, size, TextFonts::standard);
}

double text_width(std::string_view text, Font font, double size, TextFonts fonts) {
    if (fonts == TextFonts::standard) {
        // Tests whether the encoding succeeded, not whether there are bytes: an empty text
        // succeeds and measures 0.
        if (auto bytes = standard_font_bytes(text)) return width_of_bytes(*bytes, font, size);
    }
    // The layout is told only bold or not, so the oblique font measures like the regular one.
    // draw_text passes the same arguments and slants the glyphs when drawing, which keeps its
    // width equal to this one.
    const TextLayout layout = layout_text(unicode_font_code_points(text),
                                          font == Font::helvetica_bold, direction_for(fonts));
    return static_cast<double>(layout.width) * size / 1000.0;
}

std::string drawable_text(std::string_view text) {
    return utf8_from_utf32(unicode_font_code_points(text));
}

std::string win_ansi_bytes(std::string_view text) {
    std::string out;
    for (char32_t c : nfc_code_points(text)) {
        auto b = win_ansi_byte(c);
        out.push_back(b ? static_cast<char>(*b) : STAND_IN);
    }
    return out;
}

double win_ansi_width(std::string_view bytes, Font font, double size) {
    // Expects bytes already in WinAnsi, as win_ansi_bytes returns them. A UTF-8 text passed here
    // would be measured byte by byte, an accented letter counting as two characters.
    return width_of_bytes(bytes, font, size);
}

// The state behind a canvas. It must stay at one address while doc lives, because the library
// holds a pointer to it for the error callback; moving a Canvas moves only the unique_ptr, so the
// address holds.
struct Canvas::Impl {
    // Owned, and freed in the destructor; null on a canvas that only numbers glyphs.
    HPDF_Doc doc = nullptr;
    // Belongs to doc and is not freed separately.
    HPDF_Page page = nullptr;
    std::shared_ptr<DrawnFonts> drawn_fonts;  // where the document's glyphs are numbered
    // The fonts of this one document, passed along with each text drawn and written out when the
    // document is saved; drawn_fonts may be shared with other documents.
    DocumentFonts document_fonts;
    FontFile font_files = FontFile::subset;
    std::optional<Font> font;  // of the current page
    double font_size = 0;
    int pages = 0;
    // Kept apart from page, which stays null on a canvas that only numbers glyphs even after a
    // page is begun.
    bool page_begun = false;
    bool finished = false;
    bool glyphs_only = false;  // no document: texts only number their glyphs
    // Set by the library's error callback, which must not throw.
    HPDF_STATUS error = HPDF_OK;
    // Detail of the same error as the field above; the two are set and cleared together.
    HPDF_STATUS error_detail = 0;

    ~Impl() {
        if (doc != nullptr) HPDF_Free(doc);
    }

    static void on_error(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) noexcept {
        auto* self = static_cast<Impl*>(user_data);
        // The first error since the last check is kept, so that later ones do not hide where the
        // trouble began.
        if (self->error == HPDF_OK) {
            self->error = error;
            self->error_detail = detail;
        }
    }

    // Throws for a failed call (status) or an error the callback recorded, and clears the
    // library's error state so that the document stays usable.
    void check(HPDF_STATUS status, const char* what) {
        if (status == HPDF_OK && error == HPDF_OK) return;
        // The callback's code is preferred: it is the first error raised, while status may be only
        // the general code that check_handle supplies.
        HPDF_STATUS code = error != HPDF_OK ? error : status;
        HPDF_STATUS detail = error_detail;
        // Cleared before the throw, otherwise the next successful call would be reported as failed
        // with this old error.
        error = HPDF_OK;
        error_detail = 0;
        if (doc != nullptr) HPDF_ResetError(doc);
        throw CanvasError(std::string("drawing: ") + what + " failed (libharu error " +
                          hex_code(code) + ", detail " + std::to_string(detail) + ")");
    }

    void check_handle(const void* handle, const char* what) {
        // A null handle carries no reason of its own; HPDF_INVALID_OBJECT shows in the message
        // only if the callback recorded nothing.
        check(handle == nullptr ? HPDF_INVALID_OBJECT : HPDF_OK, what);
    }

    void require_open() const {
        if (finished) throw CanvasError("drawing: the document is already finished");
    }

    // Checks the order of calls as well as giving the page. The result is null on a canvas that
    // only numbers glyphs, so callers must leave on glyphs_only before passing it to the library.
    HPDF_Page current_page() const {
        require_open();
        if (!page_begun) throw CanvasError("drawing: no page begun");
        return page;
    }

    std::string save_to_memory() {
        // Done at the very end, when all glyphs drawn are known, and before the save, so that the
        // fonts are part of the bytes saved.
        check(write_document_fonts(document_fonts, *drawn_fonts, font_files, doc),
              "embedding fonts");
        check(HPDF_SaveToStream(doc), "saving the document");
        std::string bytes;
        bytes.reserve(HPDF_GetStreamSize(doc));
        // Back to the start of the stream the save has just filled.
        check(HPDF_ResetStream(doc), "reading the document back");
        std::array<HPDF_BYTE, 65536> buffer;
        for (;;) {
            // Goes in as the room in the buffer and comes out as the number of bytes read, so it
            // must be set anew on each round.
            HPDF_UINT32 size = buffer.size();
            HPDF_STATUS status = HPDF_ReadFromStream(doc, buffer.data(), &size);
            // Appended before the status is looked at, because the last piece comes together with
            // the end-of-stream status. A document of 100000 bytes arrives as 65536 and then
            // 34464.
            bytes.append(reinterpret_cast<const char*>(buffer.data()), size);
            // The final read reports end of stream, with data, and without the error callback.
            if (status == HPDF_STREAM_EOF) break;
            check(status, "reading the document back");
            // A read that succeeds but brings nothing would otherwise repeat forever.
            if (size == 0) break;
        }
        return bytes;
    }
};

// The null is given its type so that it selects the constructor taking shared fonts; there is also
// a private one taking a unique_ptr.
Canvas::Canvas() : Canvas(std::shared_ptr<DrawnFonts>()) {}

Canvas::Canvas(std::shared_ptr<DrawnFonts> fonts, FontFiles files)
    : impl_(std::make_unique<Impl>()) {
    impl_->drawn_fonts = fonts ? std::move(fonts) : std::make_shared<DrawnFonts>();
    impl_->font_files = files == FontFiles::embedded ? FontFile::subset : FontFile::none;
    // The callback gets the Impl's address, not the Canvas's, since a Canvas may be moved. If a
    // later step here throws, the already built impl_ frees the document.
    impl_->doc = HPDF_New(&Impl::on_error, impl_.get());
    if (impl_->doc == nullptr) throw CanvasError("drawing: cannot start the PDF library");
    impl_->check(HPDF_SetCompressionMode(impl_->doc, HPDF_COMP_ALL), "setting compression");
}

Canvas::Canvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Goes through the private constructor so that the library is not started: doc and page stay null,
// and the drawing methods turn back before they would use them.
Canvas Canvas::glyphs_only(std::shared_ptr<DrawnFonts> fonts) {
    auto impl = std::make_unique<Impl>();
    impl->drawn_fonts = fonts ? std::move(fonts) : std::make_shared<DrawnFonts>();
    impl->glyphs_only = true;
    return Canvas(std::move(impl));
}

// Defaulted here, where Impl is complete, as unique_ptr needs that to delete it. A canvas that has
// been moved from holds no Impl and may only be destroyed or assigned to.
Canvas::~Canvas() = default;
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;

void Canvas::begin_page(double width, double height) {
    impl_->require_open();
    // Checked before clamping, which would let NaN through and turn an infinity into the largest
    // page size.
    if (!std::isfinite(width) || !std::isfinite(height)) {
        throw CanvasError("drawing: page size is not a number");
    }
    // The library refuses sizes outside 3..14400; drawing coordinates are unaffected.
    const double stored_width = std::clamp(width, MIN_PAGE_SIDE, MAX_PAGE_SIDE);
    const double stored_height = std::clamp(height, MIN_PAGE_SIDE, MAX_PAGE_SIDE);
    // Text on the new page needs its own set_font call: draw_text throws while no font is set.
    impl_->font.reset();
    impl_->font_size = 0;
    // The page is counted and marked as begun without a library page, so that the order checks and
    // page_count work as on a real canvas.
    if (impl_->glyphs_only) {
        impl_->page_begun = true;
        ++impl_->pages;
        return;
    }
    HPDF_Page page = HPDF_AddPage(impl_->doc);
    impl_->check_handle(page, "adding a page");
    // Stored only after the handle has been checked; if adding fails, the earlier page stays the
    // current one and the count does not change.
    impl_->page = page;
    impl_->page_begun = true;
    ++impl_->pages;
    impl_->check(HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(stored_width)),
                 "setting page width");
    impl_->check(HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(stored_height)),
                 "setting page height");
}

void Canvas::set_font(Font font, double size) {
    // Called for its checks alone: the font is remembered here and goes to the library with each
    // text.
    impl_->current_page();
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(size > 0 && size <= HPDF_MAX_FONTSIZE)) {
        throw CanvasError("drawing: font size " + std::to_string(size) +
                          " is out of range (above 0, at most " +
                          std::to_string(HPDF_MAX_FONTSIZE) + ")");
    }
    impl_->font_size = size;
    impl_->font = font;
}

void Canvas::set_line_width(double width) {
    HPDF_Page page = impl_->current_page();
    if (impl_->glyphs_only) return;
    impl_->check(HPDF_Page_SetLineWidth(page, real(width, "line width")), "setting the line width");
}

void Canvas::set_fill_rgb(double red, double green, double blue) {
    HPDF_Page page = impl_->current_page();
    if (impl_->glyphs_only) return;
    // real only refuses numbers libharu could not write; whether a component is a valid colour
    // value is left to the library.
    impl_->check(
        HPDF_Page_SetRGBFill(page, real(red, "red"), real(green, "green"), real(blue, "blue")),
        "setting the fill colour");
}

void Canvas::draw_text(double x, double y, std::string_view text, Align align) {
    // TextFonts::standard means the standard fonts where they can show the text and the built-in
    // ones otherwise.
    draw_text(x, y, text, align, TextFonts::standard);
}

void Canvas::draw_text(double x, double y, std::string_view text, Align align, TextFonts fonts) {
    HPDF_Page page = impl_->current_page();
    if (!impl_->font) throw CanvasError("drawing: set a font before drawing text");
    // For x = 100 and a width of 30 the text starts at 100 when aligned left, 85 when centred and
    // 70 when aligned right.
    auto left_end = [&](double width) {
        if (align == Align::centre) return x - width / 2;
        return align == Align::right ? x - width : x;
    };
    // Left empty both when the caller chose the built-in fonts and when the standard ones cannot
    // show the text. A line of a longer text therefore stays in the built-in fonts even if it
    // could be encoded by itself.
    const std::optional<std::string> bytes =
        fonts == TextFonts::standard ? standard_font_bytes(text) : std::nullopt;
    // A text the standard fonts can show is drawn in their Liberation face with their widths; any
    // other, or a line of one, whole in the built-in Unicode fonts, with theirs.
    std::u32string code_points;
    TextLayout layout;
    bool slanted = false;
    if (bytes) {
        // Each glyph gives back its own character: the text itself need not be carried.
        layout = standard_layout(*bytes, *impl_->font);
    } else {
        code_points = unicode_font_code_points(text);
        layout =
            layout_text(code_points, *impl_->font == Font::helvetica_bold, direction_for(fonts));
        // Needed only on this branch: standard_layout already picks an italic face for the oblique
        // font, and slanting that would lean it twice.
        slanted = *impl_->font == Font::helvetica_oblique;
    }
    // The position is worked out and checked before the two early returns below, so a coordinate
    // out of range throws even for an empty text or when only numbering glyphs.
    const HPDF_REAL px =
        real(left_end(static_cast<double>(layout.width) * impl_->font_size / 1000.0), "text x");
    const HPDF_REAL py = real(y, "text y");
    if (layout.runs.empty()) return;
    if (impl_->glyphs_only) {
        // Takes the very layout that drawing would use, so that the glyphs numbered here are those
        // a later real drawing asks for.
        number_laid_out_glyphs(*impl_->drawn_fonts, layout);
        return;
    }
    impl_->check(
        draw_laid_out_text(impl_->document_fonts, *impl_->drawn_fonts, impl_->doc, page, layout,
                           code_points, static_cast<HPDF_REAL>(impl_->font_size), px, py, slanted),
        "drawing text");
}

void Canvas::draw_line(double x1, double y1, double x2, double y2) {
    HPDF_Page page = impl_->current_page();
    if (impl_->glyphs_only) return;
    impl_->check(HPDF_Page_MoveTo(page, real(x1, "line x"), real(y1, "line y")), "drawing a line");
    impl_->check(HPDF_Page_LineTo(page, real(x2, "line x"), real(y2, "line y")), "drawing a line");
    // Moving and adding a line only build a path; stroking paints it with the line width in force
    // and ends it, so that text can follow.
    impl_->check(HPDF_Page_Stroke(page), "drawing a line");
}

void Canvas::stroke_rounded_rect(double x, double y, double width, double height, double radius) {
    HPDF_Page page = impl_->current_page();
    if (impl_->glyphs_only) return;
    // A negative size is measured back from x or y: x = 100 with width -30 becomes x = 70 with
    // width 30. The steps below rely on right and top not lying before x and y.
    if (width < 0) x += width, width = -width;
    if (height < 0) y += height, height = -height;
    // Held to half the shorter side so that neighbouring corners cannot overlap: a 40 by 10
    // rectangle with radius 8 gets 5. A negative radius gives square corners.
    const double r = std::clamp(radius, 0.0, std::min(width, height) / 2);
    // Control-point distance for a quarter circle drawn as one cubic Bezier curve.
    const double k = r * 0.5522847498307936;
    const double right = x + width;
    const double top = y + height;
    auto move = [&](double px, double py) {
        impl_->check(HPDF_Page_MoveTo(page, real(px, "x"), real(py, "y")), "drawing a rectangle");
    };
    auto line = [&](double px, double py) {
        impl_->check(HPDF_Page_LineTo(page, real(px, "x"), real(py, "y")), "drawing a rectangle");
    };
    auto curve = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
        impl_->check(HPDF_Page_CurveTo(page, real(x1, "x"), real(y1, "y"), real(x2, "x"),
                                       real(y2, "y"), real(x3, "x"), real(y3, "y")),
                     "drawing a rectangle");
    };
    // The outline runs counterclockwise from the left end of the bottom edge. For a 100 by 50
    // rectangle at 0, 0 with radius 10 it starts at (10, 0), runs to (90, 0) and curves to (100,
    // 10).
    move(x + r, y);
    line(right - r, y);
    // Both control points lie on the edges meeting at the corner, each k from its end of the
    // curve, so the curve leaves and joins the straight sides without a kink. With r = 0 the lines
    // already meet at the corner.
    if (r > 0) curve(right - r + k, y, right, y + r - k, right, y + r);
    line(right, top - r);
    if (r > 0) curve(right, top - r + k, right - r + k, top, right - r, top);
    line(x + r, top);
    if (r > 0) curve(x + r - k, top, x, top - r + k, x, top - r);
    line(x, y + r);
    if (r > 0) curve(x, y + r - k, x + r - k, y, x + r, y);
    // Closing joins the end of the path to its start, so the last corner is drawn like the others
    // and not as two loose line ends.
    impl_->check(HPDF_Page_ClosePathStroke(page), "drawing a rectangle");
}

int Canvas::page_count() const { return impl_->pages; }

void Canvas::set_info(InfoField field, std::string_view text) {
    impl_->require_open();
    if (impl_->glyphs_only) return;
    // With no document encoder set, libharu writes the bytes as they are: PDFDocEncoding, which
    // agrees with Latin-1 from 0x20 to 0x7E and 0xA0 to 0xFF.
    std::string bytes;
    for (char32_t c : nfc_code_points(text)) {
        bool latin = (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF);
        bytes.push_back(static_cast<char>(latin ? c : STAND_IN_BYTE));
    }
    HPDF_InfoType type = HPDF_INFO_TITLE;
    switch (field) {
        case InfoField::title:
            type = HPDF_INFO_TITLE;
            break;
        case InfoField::author:
            type = HPDF_INFO_AUTHOR;
            break;
        case InfoField::subject:
            type = HPDF_INFO_SUBJECT;
            break;
        case InfoField::keywords:
            type = HPDF_INFO_KEYWORDS;
            break;
        case InfoField::creator:
            type = HPDF_INFO_CREATOR;
            break;
        case InfoField::producer:
            type = HPDF_INFO_PRODUCER;
            break;
    }
    impl_->check(HPDF_SetInfoAttr(impl_->doc, type, bytes.c_str()), "setting document information");
}

void Canvas::set_info_date(InfoDateField field, const InfoDate& date) {
    impl_->require_open();
    if (impl_->glyphs_only) return;
    HPDF_Date value{};
    value.year = date.year;
    value.month = date.month;
    value.day = date.day;
    value.hour = date.hour;
    value.minutes = date.minute;
    value.seconds = date.second;
    const int offset = date.utc_offset_minutes;
    // The sign is stored apart from the size, so hours and minutes are taken from the absolute
    // value: -330 becomes '-', 5 and 30. A zero offset is marked as Z.
    value.ind = offset == 0 ? 'Z' : (offset > 0 ? '+' : '-');
    value.off_hour = std::abs(offset) / 60;
    value.off_minutes = std::abs(offset) % 60;
    HPDF_InfoType type =
        field == InfoDateField::creation ? HPDF_INFO_CREATION_DATE : HPDF_INFO_MOD_DATE;
    impl_->check(HPDF_SetInfoDateAttr(impl_->doc, type, value), "setting a document date");
}

std::string Canvas::finish_to_memory() {
    impl_->require_open();
    std::string bytes = impl_->glyphs_only ? std::string() : impl_->save_to_memory();
    // Set only after the save has succeeded; from then on require_open refuses further pages,
    // drawing, document information and a second finish.
    impl_->finished = true;
    impl_->page = nullptr;
    return bytes;
}

void Canvas::finish_to_file(const std::filesystem::path& path) {
    // Refused before anything is finished, so the canvas can still be used.
    if (impl_->glyphs_only) throw CanvasError("drawing: this canvas only numbers glyphs");
    // The whole document is built in memory before the file system is touched, so a drawing error
    // leaves path alone. The canvas counts as finished from here, whether or not the writing
    // succeeds.
    const std::string bytes = finish_to_memory();
    const std::string name = utf8_from_path(path);
    try {
        TempOutput output(path);
        {
            // Cleared so that the message below cannot quote an error left over from some earlier
            // call.
            errno = 0;
            std::ofstream out(system_path(output.path()), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // Closing writes out what is still buffered and can fail where the write seemed to
            // succeed, so the stream is tested only afterwards.
            out.close();
            if (!out) {
                // The stream keeps no reason of its own; the system's is the one the user needs.
                const int error = errno;
                throw CanvasError("cannot write \"" + name + "\"" +
                                  (error != 0 ? std::string(": ") + std::strerror(error) : ""));
            }
        }
        // Reached only when the stream was written and closed without error; any throw above
        // leaves before the commit.
        output.commit();
    } catch (const std::filesystem::filesystem_error& e) {
        // Gives file system failures the same type and form of message as failed writes. The
        // CanvasError thrown above is not a filesystem_error and passes this handler by.
        throw CanvasError("cannot write \"" + name + "\": " + e.code().message());
    }
}

}  // namespace platform
