#include "assemble/stamp.h"

#include <algorithm>
#include <vector>

#include "assemble/merge.h"
#include "assemble/page_geometry.h"
#include "common/ordered_work.h"
#include "common/work_files.h"
#include "plan/labels.h"
#include "platform/draw/canvas.h"
#include "platform/draw/drawn_fonts.h"
#include "platform/os/os.h"

namespace assemble {

namespace fs = std::filesystem;

namespace {

// The stamp: the number ending 18 points from the page's right edge, the label 70 points left of
// the number's start (further for a label too wide for that), both 16 points below the top, in red
// Helvetica 12. It is drawn on a sheet of its own, just large enough, whose top right corner is put
// on the page's: the drawing library refuses coordinates beyond 32,767 points, and pages can be
// larger.
struct StampSheet {
    double width = 0;
    double height = 0;
    double label_room = 70;  // from the label's start to the number's
};

// A label too wide for its 70 points starts further left, keeping a space before the number.
double label_room(const std::string& annexure_text) {
    if (annexure_text.empty()) return 70;
    return std::max(70.0, platform::text_width(annexure_text, platform::Font::helvetica, 12) +
                              platform::text_width(" ", platform::Font::helvetica, 12));
}

StampSheet stamp_sheet(const std::string& number_text, const std::string& annexure_text) {
    StampSheet sheet;
    sheet.label_room = label_room(annexure_text);
    sheet.width =
        sheet.label_room + platform::text_width(number_text, platform::Font::helvetica, 12) + 18;
    sheet.height = 16 + 12;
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
        canvas.draw_text(x - sheet.label_room, sheet.height - 16, annexure_text);
    }
}

// The rectangle that box covers once it has gone through m.
platform::PdfBox box_through(const platform::PdfMatrix& m, const platform::PdfBox& box) {
    double xs[4], ys[4];
    const double corners[4][2] = {
        {box.llx, box.lly}, {box.urx, box.lly}, {box.llx, box.ury}, {box.urx, box.ury}};
    for (int i = 0; i < 4; ++i) {
        xs[i] = m.a * corners[i][0] + m.c * corners[i][1] + m.e;
        ys[i] = m.b * corners[i][0] + m.d * corners[i][1] + m.f;
    }
    return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
            *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
}

struct Stamp {
    StampSheet sheet;
    platform::PdfMatrix placement;  // from the sheet onto the page
    std::string number_text;
    std::string annexure_text;
    // Where the stamp's texts stand on the page, in the page's coordinates: from the label's start
    // to the number's end, from below the baseline (descenders) to above the capitals.
    platform::PdfBox area() const {
        double right = sheet.width - 18;
        double left = annexure_text.empty()
                          ? right - platform::text_width(number_text, platform::Font::helvetica, 12)
                          : 0;
        double baseline = sheet.height - 16;
        return box_through(placement, {left, baseline - 3, right, baseline + 9});
    }
};

// The stamp stands at the top right of the page as a reader shows it, upright whatever the page's
// /Rotate. The A4 step shrinks the page by a scale s; the stamp is drawn 1/s as large, so that it
// prints at its own size, with its own offsets from the page's corner, on every sheet. On a page
// smaller than the stamp it reaches beyond the page onto the sheet, where the A4 step leaves it
// uncut; the page stands centred on the sheet, so there is always room for it to the left and
// below.
Stamp stamp_for(const platform::PdfDocument& doc, int page_0based, std::string number_text,
                std::string annexure_text) {
    PlainPage plain = plain_page_of(doc, page_0based);
    const double s = a4_placement(plain.width, plain.height, BUNDLE_ENLARGES_SMALL_PAGES).scale;
    const double k = 1 / s;
    StampSheet sheet = stamp_sheet(number_text, annexure_text);
    platform::PdfMatrix to_plain{
        k, 0, 0, k, plain.width - k * sheet.width, plain.height - k * sheet.height};
    return {sheet, then(to_plain, plain.plain_to_page), std::move(number_text),
            std::move(annexure_text)};
}

// Readers draw annotations over the page's content; the looks of those in the stamp's way go into
// the page beneath the stamp instead.
void lay_stamp(platform::PdfDocument& doc, int page_0based, const Stamp& stamp,
               const platform::PdfDocument& overlays, int overlay_page) {
    platform::draw_annotation_looks_into_page(doc, page_0based, stamp.area());
    platform::lay_page_over(doc, page_0based, overlays, overlay_page, stamp.placement);
}

}  // namespace

platform::PdfDocument make_number_overlay_pdf(double /*width*/, double /*height*/,
                                              const std::string& number_text,
                                              const std::string& annexure_text) {
    platform::Canvas canvas;
    draw_number_overlay(canvas, stamp_sheet(number_text, annexure_text), number_text,
                        annexure_text);
    return platform::open_pdf_from_memory(canvas.finish_to_memory(), "page number overlay",
                                          platform::PdfOrigin::drawn_here);
}

void add_page_number(platform::PdfDocument& doc, int page_0based, const std::string& number_text,
                     const std::string& annexure_text) {
    Stamp stamp = stamp_for(doc, page_0based, number_text, annexure_text);
    platform::Canvas canvas(platform::drawn_fonts(doc),
                            platform::Canvas::FontFiles::left_to_bundle);
    draw_number_overlay(canvas, stamp.sheet, stamp.number_text, stamp.annexure_text);
    lay_stamp(doc, page_0based, stamp,
              platform::open_pdf_from_memory(canvas.finish_to_memory(), "page number overlay"), 0);
}

void stamp_page_numbers(platform::PdfDocument& doc, const plan::Plan& entries, int start_offset,
                        const std::function<void(int pages_done)>& pages_done, unsigned threads) {
    const int pages = platform::page_count(doc);

    std::vector<Stamp> stamps;
    stamps.reserve(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i) {
        int idx = i + 1;
        std::string letter = plan::annexure_letter_for_page(entries, idx);
        stamps.push_back(
            stamp_for(doc, i, std::to_string(common::PAGE_NUMBER_START + (idx - 1) + start_offset),
                      letter.empty() ? "" : "Annexure " + letter));
    }

    // The overlays are drawn on worker threads and laid here, in page order. Their glyphs are
    // numbered first, in page order: the bundle is then the same however the threads ran.
    const std::shared_ptr<platform::DrawnFonts> fonts = platform::drawn_fonts(doc);
    {
        platform::Canvas canvas = platform::Canvas::glyphs_only(fonts);
        for (const Stamp& s : stamps) {
            draw_number_overlay(canvas, s.sheet, s.number_text, s.annexure_text);
        }
    }
    const platform::NoNewGlyphs numbered(*fonts);

    // One overlay per page, drawn as the pages of a few documents: one font object serves
    // many stamps and each document is read back once, while a batch limit keeps the
    // canvas's memory small however long the bundle is.
    constexpr int OVERLAYS_PER_DOCUMENT = 250;
    const auto batches =
        static_cast<std::size_t>((pages + OVERLAYS_PER_DOCUMENT - 1) / OVERLAYS_PER_DOCUMENT);
    auto first_of = [](std::size_t batch) {
        return static_cast<int>(batch) * OVERLAYS_PER_DOCUMENT;
    };
    auto last_of = [&](std::size_t batch) {
        return std::min(pages, first_of(batch) + OVERLAYS_PER_DOCUMENT);
    };
    auto draw_batch = [&](std::size_t batch) {
        platform::Canvas canvas(fonts, platform::Canvas::FontFiles::left_to_bundle);
        for (int i = first_of(batch); i < last_of(batch); ++i) {
            const Stamp& s = stamps[static_cast<std::size_t>(i)];
            draw_number_overlay(canvas, s.sheet, s.number_text, s.annexure_text);
        }
        return platform::open_pdf_from_memory(canvas.finish_to_memory(), "page number overlays",
                                              platform::PdfOrigin::drawn_here);
    };
    auto lay_batch = [&](std::size_t batch, platform::PdfDocument& overlays) {
        for (int i = first_of(batch); i < last_of(batch); ++i) {
            lay_stamp(doc, i, stamps[static_cast<std::size_t>(i)], overlays, i - first_of(batch));
        }
        if (pages_done) pages_done(last_of(batch));
    };
    if (threads == 0) threads = platform::processor_count();
    common::make_in_order<platform::PdfDocument>(batches, threads, 2 * threads, draw_batch,
                                                 lay_batch);

    platform::set_outline(doc, annexure_outline(entries));
}

fs::path write_numbered_document(platform::PdfDocument& numbered, const fs::path& output_dir,
                                 unsigned threads) {
    const fs::path output = output_dir / common::NUMBERED_NAME;
    platform::TempOutput temp(output);
    platform::write_pdf(numbered, temp.path(), {.threads = threads});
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
