/*
 * Lays out the index as a table with wrapped cells, writes it as a PDF and reports the rectangle
 * each row covers, so that rows can become links. A second function walks the same entries without
 * drawing and counts the pages. The two agree because they share the header positions, the
 * wrapping and the page break test, and step down the page by the same arithmetic. A change to row
 * spacing or wrapping in one walk therefore has to reach the other.
 */
#include "compose/index_pages.h"

#include <algorithm>

#include "compose/sheet_size.h"
#include "compose/wrap.h"
#include "plan/labels.h"
#include "platform/draw/canvas.h"

namespace compose {

namespace {

using platform::Align;
using platform::Font;

constexpr double W = A4_WIDTH;
constexpr double H = A4_HEIGHT;
constexpr double MARGIN = 44;
constexpr double GAP = 10;
constexpr double LETTER_WIDTH = 38;
constexpr double FILED_BY_WIDTH = 95;
constexpr double DATE_WIDTH = 90;
constexpr double PAGES_WIDTH = 82;
constexpr double FIXED_WIDTH = LETTER_WIDTH + FILED_BY_WIDTH + DATE_WIDTH + PAGES_WIDTH + 4 * GAP;
// The title column takes what the others leave: 595.3 - 88 - 345, or about 162.3 points. The floor
// of 120 does not come into play at these widths; if wider columns brought it in, the date column
// would run into PAGES_X, which is measured from the right margin.
constexpr double DOCUMENT_WIDTH = std::max(W - MARGIN - MARGIN - FIXED_WIDTH, 120.0);
constexpr double LETTER_X = MARGIN;
constexpr double DOCUMENT_X = MARGIN + LETTER_WIDTH + GAP;
constexpr double FILED_BY_X = DOCUMENT_X + DOCUMENT_WIDTH + GAP;
constexpr double DATE_X = FILED_BY_X + FILED_BY_WIDTH + GAP;
constexpr double PAGES_X = W - MARGIN - PAGES_WIDTH;
constexpr double PAGES_RIGHT = PAGES_X + PAGES_WIDTH;
constexpr double LINE_HEIGHT = 11;
constexpr double ROW_SPACING = 5;
constexpr int ROW_FONT_SIZE = 9;

// One cell's lines, and the fonts of the cell's whole text that draw them.
struct CellText {
    std::vector<std::string> lines;
    platform::TextFonts fonts = platform::TextFonts::standard;
};

// Measures in the face and size that the row's columns are drawn with; the fonts travel with the
// lines because they are chosen from the whole text, not line by line.
CellText wrap_cell(const std::string& text, double width) {
    return {wrap_text(text, "Helvetica", ROW_FONT_SIZE, width), wrapped_text_fonts(text)};
}

// The three wrapped columns of one row; the estimate and the drawing must wrap alike.
struct RowText {
    CellText title;
    CellText filed_by;
    CellText date;
    std::size_t line_count = 1;
};

RowText wrap_row(const plan::Entry& entry) {
    RowText row;
    row.title = wrap_cell(plan::clean_display_title(entry.title), DOCUMENT_WIDTH);
    row.filed_by = wrap_cell(entry.filed_by, FILED_BY_WIDTH);
    row.date = wrap_cell(entry.date_str, DATE_WIDTH);
    // The page range is not among the wrapped cells, so the page offset has no influence on a
    // row's height.
    row.line_count = std::max(
        {row.title.lines.size(), row.filed_by.lines.size(), row.date.lines.size(), std::size_t{1}});
    return row;
}

// Baselines of the heading block, stepped down from the top one by one; the drawing and the
// estimate both take them from here so that they reach bit-identical positions.
struct HeaderLayout {
    std::vector<double> heading_ys;
    double titles_y = 0;
    double rule_y = 0;
    double first_row_y = 0;
};

// With two heading lines the baselines are about 797.9 and 781.9, the column titles stand at
// 763.9, the rule at 757.9 and the first row at 745.9. Without heading lines the titles move up to
// 797.9.
HeaderLayout header_layout(const std::vector<std::string>& heading_lines) {
    HeaderLayout layout;
    double y = H - MARGIN;
    if (!heading_lines.empty()) {
        layout.heading_ys.push_back(y);
        y -= 16;
        for (std::size_t i = 1; i < heading_lines.size(); ++i) {
            layout.heading_ys.push_back(y);
            y -= 12;
        }
        y -= 6;
    }
    layout.titles_y = y;
    y -= 6;
    layout.rule_y = y;
    layout.first_row_y = y - 12;
    return layout;
}

double row_height(std::size_t line_count) { return LINE_HEIGHT * static_cast<double>(line_count); }

// A one-line row needs 11 + 5 points above the margin of 44, so it breaks when y is below 60. At
// exactly 60 it stays.
bool needs_page_break(double y, std::size_t line_count) {
    return y - (row_height(line_count) + ROW_SPACING) < MARGIN;
}

}  // namespace

std::vector<LinkRect> make_index_pdf(const std::filesystem::path& index_pdf_path,
                                     const plan::Plan& entries,
                                     const std::vector<std::string>& heading_lines, int page_offset,
                                     std::shared_ptr<platform::DrawnFonts> fonts) {
    platform::Canvas canvas(std::move(fonts));

    const HeaderLayout header = header_layout(heading_lines);
    // Runs at the start of each page and returns the first row's baseline, so the headings repeat
    // and rows restart at the same height.
    auto draw_header = [&]() {
        if (!heading_lines.empty()) {
            canvas.set_font(Font::helvetica_bold, 12);
            canvas.draw_text(MARGIN, header.heading_ys[0], heading_lines[0]);
            canvas.set_font(Font::helvetica, 10);
            for (std::size_t i = 1; i < heading_lines.size(); ++i) {
                canvas.draw_text(MARGIN, header.heading_ys[i], heading_lines[i]);
            }
        }
        canvas.set_font(Font::helvetica_bold, 9);
        canvas.draw_text(LETTER_X, header.titles_y, "#");
        canvas.draw_text(DOCUMENT_X, header.titles_y, "Document");
        canvas.draw_text(FILED_BY_X, header.titles_y, "Filed by");
        canvas.draw_text(DATE_X, header.titles_y, "Date");
        canvas.draw_text(PAGES_X, header.titles_y, "Pages");
        canvas.draw_line(MARGIN, header.rule_y, PAGES_RIGHT, header.rule_y);
        return header.first_row_y;
    };
    auto tab_label = [](const std::string& letter) { return letter + "."; };

    std::vector<LinkRect> rects;
    rects.reserve(entries.size());
    int index_page_0based = 0;
    // Opened before the loop, so an empty plan still gives one page with its header, matching the
    // estimate's starting count of 1.
    canvas.begin_page(W, H);
    double y = draw_header();

    for (const plan::Entry& entry : entries) {
        const RowText row = wrap_row(entry);
        const std::string pages = "pp " + std::to_string(entry.start_page_1based + page_offset) +
                                  "-" + std::to_string(entry.end_page_1based + page_offset);
        // Tested once per row: after a break the row is drawn whatever its height.
        if (needs_page_break(y, row.line_count)) {
            canvas.begin_page(W, H);
            ++index_page_0based;
            y = draw_header();
        }
        const double row_top = y + 2;
        // A one-line row covers y + 2 down to y - 13, and the next baseline is y - 18, which
        // leaves 3 points between neighbouring link rectangles on a page.
        const double row_bottom = y - row_height(row.line_count) - 2;

        // Set again for each row, because the previous row ends in the regular face.
        canvas.set_font(Font::helvetica_bold, ROW_FONT_SIZE);
        canvas.draw_text(LETTER_X, y, tab_label(entry.annexure_letter));
        canvas.set_font(Font::helvetica, ROW_FONT_SIZE);
        auto draw_column = [&](double x, const CellText& cell) {
            for (std::size_t i = 0; i < cell.lines.size(); ++i) {
                canvas.draw_text(x, y - LINE_HEIGHT * static_cast<double>(i), cell.lines[i],
                                 Align::left, cell.fonts);
            }
        };
        draw_column(DOCUMENT_X, row.title);
        draw_column(FILED_BY_X, row.filed_by);
        draw_column(DATE_X, row.date);
        canvas.draw_text(PAGES_RIGHT, y, pages, Align::right);

        // The target is the bundle page without page_offset, unlike the printed range: the offset
        // changes the visible numbers, not where the link leads.
        rects.push_back({index_page_0based,
                         {MARGIN, row_bottom, PAGES_RIGHT, row_top},
                         entry.start_page_1based});
        y = row_bottom - ROW_SPACING;
    }

    canvas.finish_to_file(index_pdf_path);
    return rects;
}

// Usable before the page offset is known, as no offset enters the layout. It must be given the
// heading lines that will be drawn, since each one lowers the first row and may push rows onto
// another page.
int estimate_index_page_count(const plan::Plan& entries,
                              const std::vector<std::string>& heading_lines) {
    const double first_y = header_layout(heading_lines).first_row_y;
    double y = first_y;
    int pages = 1;
    for (const plan::Entry& entry : entries) {
        const std::size_t line_count = wrap_row(entry).line_count;
        if (needs_page_break(y, line_count)) {
            ++pages;
            y = first_y;
        }
        // Subtracts in the same order as the drawing does through row_bottom. Folding 2 and
        // ROW_SPACING into one 7 could round differently and tip a row at the limit onto another
        // page.
        y = y - row_height(line_count) - 2 - ROW_SPACING;
    }
    return pages;
}

}  // namespace compose
