#include "assemble/fit_to_a4.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "assemble/page_geometry.h"
#include "compose/sheet_size.h"
#include "platform/os/os.h"

namespace assemble {

namespace fs = std::filesystem;

using compose::A4_HEIGHT;
using compose::A4_WIDTH;

namespace {

// Copies one level of the outline. An item without a title or a target is left out; its children
// then go under the item added last before it on the same level, if there is one.
std::vector<platform::OutlineItem> copy_outline_items(
    const std::vector<platform::OutlineEntry>& items) {
    std::vector<platform::OutlineItem> out;
    for (const platform::OutlineEntry& item : items) {
        std::vector<platform::OutlineItem> children = copy_outline_items(item.children);
        if (item.title && !item.title->empty() && item.page_0based) {
            out.push_back({*item.title, *item.page_0based, std::move(children)});
        } else if (!out.empty()) {
            for (auto& child : children) out.back().children.push_back(std::move(child));
        }
    }
    return out;
}

}  // namespace

void fit_pages_to_a4(platform::PdfDocument& doc, bool scale_small_pages_up) {
    const int pages = platform::page_count(doc);

    // The outline is best effort: a damaged one leaves the bundle without bookmarks.
    std::vector<platform::OutlineEntry> outline;
    try {
        outline = platform::read_outline(doc);
    } catch (const std::exception&) {
        outline.clear();
    }

    // Every page stays (one without area has the readers' default size), so page positions,
    // and with them bookmarks and links, are the same as in the input.
    const platform::PdfBox a4{0, 0, A4_WIDTH, A4_HEIGHT};
    for (int i = 0; i < pages; ++i) {
        PlainPage plain = plain_page_of(doc, i);
        A4Placement p = a4_placement(plain.width, plain.height, scale_small_pages_up);
        platform::PdfMatrix m =
            then(plain.page_to_plain, platform::PdfMatrix{p.scale, 0, 0, p.scale, p.tx, p.ty});
        // The run's pages are plain by now: scaling their content as it stands is safe and
        // cheap. Any other page is drawn as a form first, as the merge does.
        if (plain.already_plain) {
            platform::transform_page(doc, i, m, plain.shown_area, a4);
        } else {
            platform::redraw_page_as_form(doc, i, plain.shown_area, m, a4);
        }
    }

    std::vector<platform::OutlineItem> items;
    try {
        items = copy_outline_items(outline);
    } catch (const std::exception&) {
        items.clear();
    }
    platform::set_outline(doc, items);
}

void write_a4_document(platform::PdfDocument& doc, const fs::path& output_pdf, unsigned threads) {
    platform::TempOutput temp(output_pdf);
    // The bundle is what gets filed and opened: written as compactly as the library can, and laid
    // out for fast web view.
    platform::write_pdf(doc, temp.path(),
                        {.object_streams = true, .linearize = true, .threads = threads});
    platform::release_files(doc);  // the output may replace a file the document was read from
    temp.commit();
}

fs::path normalize_pdf_to_a4_preserve_bookmarks(const fs::path& input_pdf,
                                                const fs::path& output_pdf,
                                                bool scale_small_pages_up,
                                                bool keep_document_until_exit) {
    // The output takes its name only once it is whole, so the input, whose data is read as the
    // output is written, may be the same file.
    platform::PdfDocument doc = platform::open_pdf(input_pdf);
    fit_pages_to_a4(doc, scale_small_pages_up);
    write_a4_document(doc, output_pdf);
    if (keep_document_until_exit) platform::keep_until_exit(std::move(doc));
    return output_pdf;
}

}  // namespace assemble
