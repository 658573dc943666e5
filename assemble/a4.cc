#include "assemble/a4.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "assemble/page_geometry.h"
#include "compose/a4.h"
#include "platform/os.h"

namespace assemble {

namespace fs = std::filesystem;

using compose::A4_HEIGHT;
using compose::A4_WIDTH;

A4Placement a4_placement(double w, double h, bool scale_small_pages_up) {
    double s = std::min(A4_WIDTH / w, A4_HEIGHT / h);
    if (!scale_small_pages_up) s = std::min(1.0, s);
    return {s, (A4_WIDTH - w * s) / 2, (A4_HEIGHT - h * s) / 2};
}

namespace {

// Where each input page lands: its index in the output, or nothing for a page left out.
using PageMap = std::vector<std::optional<int>>;

// A target on a page that was left out moves to the next page that stays (or the last one).
std::optional<int> mapped_target(const PageMap& map, int page_0based) {
    if (page_0based < 0 || static_cast<std::size_t>(page_0based) >= map.size()) {
        return std::nullopt;
    }
    for (std::size_t i = static_cast<std::size_t>(page_0based); i < map.size(); ++i) {
        if (map[i]) return map[i];
    }
    for (std::size_t i = static_cast<std::size_t>(page_0based); i-- > 0;) {
        if (map[i]) return map[i];
    }
    return std::nullopt;
}

// Copies one level of the outline. An item without a title or a target is left out; its children
// then go under the item added last before it on the same level, if there is one.
std::vector<platform::OutlineItem> copy_outline_items(
    const std::vector<platform::OutlineEntry>& items, const PageMap& map) {
    std::vector<platform::OutlineItem> out;
    for (const platform::OutlineEntry& item : items) {
        std::optional<int> target;
        if (item.title && !item.title->empty() && item.page_0based) {
            target = mapped_target(map, *item.page_0based);
        }
        std::vector<platform::OutlineItem> children = copy_outline_items(item.children, map);
        if (target) {
            out.push_back({*item.title, *target, std::move(children)});
        } else if (!out.empty()) {
            for (auto& child : children) out.back().children.push_back(std::move(child));
        }
    }
    return out;
}

}  // namespace

fs::path normalize_pdf_to_a4_preserve_bookmarks(const fs::path& input_pdf,
                                                const fs::path& output_pdf,
                                                bool scale_small_pages_up,
                                                bool keep_document_until_exit) {
    platform::TempOutput temp(output_pdf);
    {
        platform::PdfDocument doc = platform::open_pdf(input_pdf);
        const int pages = platform::page_count(doc);

        // The outline is best effort: a damaged one leaves the bundle without bookmarks.
        std::vector<platform::OutlineEntry> outline;
        try {
            outline = platform::read_outline(doc);
        } catch (const std::exception&) {
            outline.clear();
        }

        PageMap map(static_cast<std::size_t>(pages));
        std::vector<int> left_out;
        int next = 0;
        for (int i = 0; i < pages; ++i) {
            ShownPage shown =
                shown_page(platform::media_box(doc, i), platform::page_rotation(doc, i));
            if (!(shown.width > 0) || !(shown.height > 0)) {
                left_out.push_back(i);  // nothing of a page without area can be shown
                continue;
            }
            A4Placement p = a4_placement(shown.width, shown.height, scale_small_pages_up);
            platform::PdfMatrix m =
                then(shown.page_to_shown, platform::PdfMatrix{p.scale, 0, 0, p.scale, p.tx, p.ty});
            platform::transform_page(doc, i, m, platform::PdfBox{0, 0, A4_WIDTH, A4_HEIGHT});
            map[static_cast<std::size_t>(i)] = next++;
        }
        for (auto it = left_out.rbegin(); it != left_out.rend(); ++it) {
            platform::remove_page(doc, *it);
        }
        if (!left_out.empty()) {
            platform::renumber_link_targets(doc, [&](int old) { return mapped_target(map, old); });
        }

        std::vector<platform::OutlineItem> items;
        try {
            items = copy_outline_items(outline, map);
        } catch (const std::exception&) {
            items.clear();
        }
        platform::set_outline(doc, items);
        // The bundle is what gets filed: written as compactly as the library can.
        platform::write_pdf(doc, temp.path(), {.object_streams = true});
        if (keep_document_until_exit) platform::keep_until_exit(std::move(doc));
    }
    temp.commit();
    return output_pdf;
}

}  // namespace assemble
