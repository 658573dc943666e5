/*
 * Draws the one-page sheet that stands before an annexure: headings, a box of labelled rows and a
 * footer, placed from fixed A4 coordinates whose y grows upwards. Both public functions run the
 * same drawing routine, one on a canvas that yields a PDF, the other on a canvas that only numbers
 * glyphs. This shared path keeps the glyph order of the numbering pass equal to that of the real
 * drawing, so a change to the text or its order belongs in that routine.
 */
#include "compose/cover_sheet.h"

#include "compose/sheet_size.h"
#include "compose/wrap.h"
#include "plan/labels.h"
#include "plan/metadata.h"
#include "platform/draw/canvas.h"

namespace compose {

namespace {

using platform::Align;
using platform::Font;

constexpr double W = A4_WIDTH;
constexpr double H = A4_HEIGHT;
constexpr double LEFT = 60;
constexpr double RIGHT = W - 60;
constexpr double TOP = H - 60;
constexpr double CENTRE = W / 2;
constexpr double BOX_LEFT = 70;
constexpr double BOX_RIGHT = W - 70;
// Repeats the heading's steps: 38 down to the annexure line, 26 more to the summary line (TOP -
// 64), then 28 of space, which gives about 689.9. Moving a heading means changing this sum too.
constexpr double BOX_TOP = TOP - 38 - 26 - 28;
constexpr double BOX_BOTTOM = 330;
constexpr double LABEL_X = BOX_LEFT + 18;
constexpr double VALUE_X = BOX_LEFT + 145;
constexpr double VALUE_WIDTH = BOX_RIGHT - VALUE_X - 18;
constexpr double VALUE_LINE_STEP = 12;
constexpr double FOOTER_Y = 30;

// Pages 5 to 9 with an offset of 1 give "pp 6-10"; a single page still shows both numbers, as in
// "pp 6-6".
std::string page_range_text(const plan::Entry& entry, int page_offset) {
    return "pp " + std::to_string(entry.start_page_1based + page_offset) + "-" +
           std::to_string(entry.end_page_1based + page_offset);
}

void draw_cover(platform::Canvas& canvas, const plan::Entry& entry, const std::string& tendered_by,
                int page_offset) {
    canvas.begin_page(W, H);

    canvas.set_font(Font::helvetica_bold, 11);
    canvas.draw_text(CENTRE, TOP, "ANNEXURE COVER SHEET", Align::centre);
    canvas.set_line_width(1);
    canvas.draw_line(LEFT, TOP - 8, RIGHT, TOP - 8);

    canvas.set_font(Font::helvetica_bold, 18);
    canvas.draw_text(CENTRE, TOP - 38, "Annexure " + entry.annexure_letter, Align::centre);
    canvas.set_font(Font::helvetica, 10);
    canvas.draw_text(CENTRE, TOP - 64, "Tender Bundle Document Summary", Align::centre);

    canvas.stroke_rounded_rect(BOX_LEFT, BOX_BOTTOM, BOX_RIGHT - BOX_LEFT, BOX_TOP - BOX_BOTTOM, 8);

    // Rows are never cut short: long values run down past the box and the footer. Lines whose
    // baseline lies a text height below the page's bottom edge cannot show and are not drawn, so
    // a value thousands of lines long costs nothing and needs no coordinate out of range.
    double cur_y = BOX_TOP - 24;
    auto on_page = [](double baseline) { return baseline > -20; };
    auto draw_row = [&](const std::string& label, const std::string& value, int font_size = 10,
                        double gap_after = 16) {
        canvas.set_font(Font::helvetica_bold, 10);
        if (on_page(cur_y)) canvas.draw_text(LABEL_X, cur_y, label);
        // Must be wrapped in the face and size set below for drawing, or lines could overrun
        // VALUE_WIDTH.
        const std::vector<std::string> lines =
            wrap_text(value, "Helvetica", font_size, VALUE_WIDTH);
        const platform::TextFonts fonts = wrapped_text_fonts(value);
        canvas.set_font(Font::helvetica, font_size);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            double y = cur_y - VALUE_LINE_STEP * static_cast<double>(i);
            if (on_page(y)) canvas.draw_text(VALUE_X, y, lines[i], Align::left, fonts);
        }
        // Even an empty value wraps to one empty line, so size() - 1 cannot underflow. Three lines
        // move the next row down by 12 * 2 + 16 = 40.
        cur_y -= VALUE_LINE_STEP * static_cast<double>(lines.size() - 1) + gap_after;
    };

    // With one line each, the seventeen rows run from about 665.9 down to 409.9, which leaves room
    // for six more lines above the box's bottom edge at 330.
    draw_row("Annexure:", entry.annexure_letter);
    draw_row("Document title:", plan::clean_display_title(entry.title));
    draw_row("Filed by:", entry.filed_by);
    draw_row("Date:", entry.date_str);
    draw_row("Page range:", page_range_text(entry, page_offset));
    draw_row("Tendered by:", tendered_by);
    draw_row("Source pages:", std::to_string(entry.source_page_count));
    draw_row("File size:", plan::format_bytes(entry.file_size_bytes));
    draw_row("Time:", entry.file_modified_str);
    draw_row("PDF title:", entry.pdf_title);
    draw_row("PDF author:", entry.pdf_author);
    draw_row("PDF subject:", entry.pdf_subject);
    draw_row("Creator:", entry.pdf_creator);
    draw_row("Producer:", entry.pdf_producer);
    draw_row("PDF created:", entry.pdf_creation_date);
    draw_row("PDF modified:", entry.pdf_mod_date);
    // At size 8, 64 hex digits take at most about 285 of the 292 points in VALUE_WIDTH; at size 10
    // they could need 356 and wrap.
    draw_row("SHA-256:", entry.sha256, 8);

    canvas.set_line_width(0.8);
    canvas.draw_line(LEFT, FOOTER_Y + 16, RIGHT, FOOTER_Y + 16);
    canvas.set_font(Font::helvetica_oblique, 9);
    canvas.draw_text(CENTRE, FOOTER_Y,
                     "This cover sheet forms part of the annexure and identifies the document "
                     "immediately following.",
                     Align::centre);
}

}  // namespace

platform::PdfDocument make_annexure_cover_pdf(const plan::Entry& entry,
                                              const std::string& tendered_by, int page_offset,
                                              std::shared_ptr<platform::DrawnFonts> fonts) {
    // Drawn for a bundle, the sheet leaves its fonts to the bundle's document.
    const auto files =
        fonts ? platform::Canvas::FontFiles::left_to_bundle : platform::Canvas::FontFiles::embedded;
    // The choice of files has to be made before this line, because the move leaves fonts null.
    platform::Canvas canvas(std::move(fonts), files);
    draw_cover(canvas, entry, tendered_by, page_offset);
    return platform::open_pdf_from_memory(canvas.finish_to_memory(),
                                          "cover sheet of annexure " + entry.annexure_letter,
                                          platform::PdfOrigin::drawn_here);
}

void number_annexure_cover_glyphs(const plan::Entry& entry, const std::string& tendered_by,
                                  int page_offset, std::shared_ptr<platform::DrawnFonts> fonts) {
    // Needs the same entry, name and offset as the sheet drawn later, since other text would
    // number other glyphs.
    platform::Canvas canvas = platform::Canvas::glyphs_only(std::move(fonts));
    draw_cover(canvas, entry, tendered_by, page_offset);
}

}  // namespace compose
