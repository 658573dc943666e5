#include "assemble/stamp.h"

#include <algorithm>
#include <vector>

#include "assemble/merge.h"
#include "assemble/page_geometry.h"
#include "common/work_files.h"
#include "plan/labels.h"
#include "platform/canvas.h"
#include "platform/os.h"

namespace assemble {

namespace fs = std::filesystem;

namespace {

// The stamp on a page of width x height: the number ending 18 points from the right edge, the
// label 70 points left of the number's start, both 16 points below the top, in red Helvetica 12.
// It is drawn on a sheet of its own, just large enough, whose top right corner is put on the
// page's: the drawing library refuses coordinates beyond 32,767 points, and pages can be larger.
struct StampSheet {
    double width = 0;
    double height = 0;
    platform::PdfMatrix to_shown;  // from the sheet onto the shown page
};

StampSheet stamp_sheet(double page_width, double page_height, const std::string& number_text) {
    StampSheet sheet;
    sheet.width = 70 + platform::text_width(number_text, platform::Font::helvetica, 12) + 18;
    sheet.height = 16 + 12;
    sheet.to_shown = {1, 0, 0, 1, page_width - sheet.width, page_height - sheet.height};
    return sheet;
}

void draw_number_overlay(platform::Canvas& canvas, const StampSheet& sheet,
                         const std::string& number_text, const std::string& annexure_text) {
    canvas.begin_page(sheet.width, sheet.height);
    double x = sheet.width - 18 - platform::text_width(number_text, platform::Font::helvetica, 12);
    canvas.set_font(platform::Font::helvetica, 12);
    canvas.set_fill_rgb(1, 0, 0);
    canvas.draw_text(x, sheet.height - 16, number_text);
    if (!annexure_text.empty()) {
        canvas.set_font(platform::Font::helvetica, 12);
        canvas.set_fill_rgb(1, 0, 0);
        canvas.draw_text(x - 70, sheet.height - 16, annexure_text);
    }
}

struct Stamp {
    ShownPage shown;
    StampSheet sheet;
    std::string number_text;
    std::string annexure_text;
    // From the sheet onto the page.
    platform::PdfMatrix placement() const { return then(sheet.to_shown, shown.shown_to_page); }
};

Stamp stamp_for(const platform::PdfDocument& doc, int page_0based, std::string number_text,
                std::string annexure_text) {
    ShownPage shown = shown_page(platform::media_box(doc, page_0based),
                                 platform::page_rotation(doc, page_0based));
    StampSheet sheet = stamp_sheet(shown.width, shown.height, number_text);
    return {shown, sheet, std::move(number_text), std::move(annexure_text)};
}

}  // namespace

platform::PdfDocument make_number_overlay_pdf(double width, double height,
                                              const std::string& number_text,
                                              const std::string& annexure_text) {
    platform::Canvas canvas;
    draw_number_overlay(canvas, stamp_sheet(width, height, number_text), number_text,
                        annexure_text);
    return platform::open_pdf_from_memory(canvas.finish_to_memory(), "page number overlay",
                                          platform::PdfOrigin::drawn_here);
}

// The stamp is drawn for the page as it is shown, so it stands upright at the shown top right
// whatever the page's /Rotate, and counts from the media box's corner, not from the origin.
void add_page_number(platform::PdfDocument& doc, int page_0based, const std::string& number_text,
                     const std::string& annexure_text) {
    Stamp stamp = stamp_for(doc, page_0based, number_text, annexure_text);
    platform::PdfDocument overlay = make_number_overlay_pdf(stamp.shown.width, stamp.shown.height,
                                                            stamp.number_text, stamp.annexure_text);
    platform::lay_page_over(doc, page_0based, overlay, 0, stamp.placement());
}

void stamp_page_numbers(platform::PdfDocument& doc, const plan::Plan& entries, int start_offset,
                        const std::function<void(int pages_done)>& pages_done) {
    {
        const int pages = platform::page_count(doc);

        std::vector<Stamp> stamps;
        stamps.reserve(static_cast<std::size_t>(pages));
        for (int i = 0; i < pages; ++i) {
            int idx = i + 1;
            std::string letter = plan::annexure_letter_for_page(entries, idx);
            stamps.push_back(stamp_for(
                doc, i, std::to_string(common::PAGE_NUMBER_START + (idx - 1) + start_offset),
                letter.empty() ? "" : "Annexure " + letter));
        }

        // One overlay per page, drawn as the pages of a few documents: one font object serves
        // many stamps and each document is read back once, while a batch limit keeps the
        // canvas's memory small however long the bundle is.
        constexpr int OVERLAYS_PER_DOCUMENT = 250;
        for (int first = 0; first < pages; first += OVERLAYS_PER_DOCUMENT) {
            int last = std::min(pages, first + OVERLAYS_PER_DOCUMENT);
            platform::Canvas canvas;
            for (int i = first; i < last; ++i) {
                const Stamp& s = stamps[static_cast<std::size_t>(i)];
                draw_number_overlay(canvas, s.sheet, s.number_text, s.annexure_text);
            }
            platform::PdfDocument overlays = platform::open_pdf_from_memory(
                canvas.finish_to_memory(), "page number overlays", platform::PdfOrigin::drawn_here);
            for (int i = first; i < last; ++i) {
                platform::lay_page_over(doc, i, overlays, i - first,
                                        stamps[static_cast<std::size_t>(i)].placement());
            }
            if (pages_done) pages_done(last);
        }

        platform::set_outline(doc, annexure_outline(entries));
    }
}

fs::path write_numbered_document(platform::PdfDocument& numbered, const fs::path& output_dir) {
    const fs::path output = output_dir / common::NUMBERED_NAME;
    platform::TempOutput temp(output);
    platform::write_pdf(numbered, temp.path(), {});
    temp.commit();
    return output;
}

fs::path add_page_numbers_with_offset(const fs::path& infile, const fs::path& output_dir,
                                      const plan::Plan& entries, int start_offset,
                                      const std::function<void(int pages_done)>& pages_done) {
    platform::PdfDocument doc = platform::open_pdf(infile);
    stamp_page_numbers(doc, entries, start_offset, pages_done);
    return write_numbered_document(doc, output_dir);
}

}  // namespace assemble
