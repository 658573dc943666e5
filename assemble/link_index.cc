#include "assemble/link_index.h"

#include <stdexcept>
#include <string>

#include "plan/labels.h"
#include "platform/os/os.h"
#include "platform/pdf/pdf.h"
#include "platform/text/text.h"

namespace assemble {

namespace fs = std::filesystem;

namespace {

// White space (in the Unicode sense) removed from both ends.
std::string trimmed(const std::string& text) {
    std::u32string t = platform::utf32_from_utf8(text);
    std::size_t begin = 0;
    std::size_t end = t.size();
    while (begin < end && platform::is_white_space(t[begin])) ++begin;
    while (end > begin && platform::is_white_space(t[end - 1])) --end;
    return platform::utf8_from_utf32(std::u32string_view(t).substr(begin, end - begin));
}

}  // namespace

void add_index_bookmark(std::vector<platform::OutlineItem>& outline) {
    outline.push_back({"INDEX", 0, {}});
}

void add_top_level_bookmarks(std::vector<platform::OutlineItem>& outline, const plan::Plan& entries,
                             int index_pages) {
    for (const plan::Entry& e : entries) {
        outline.push_back(
            {trimmed(plan::bookmark_title(e)), index_pages + e.start_page_1based - 1, {}});
    }
}

void add_index_links_and_bookmarks(platform::PdfDocument& body, const platform::PdfDocument& index,
                                   const plan::Plan& entries,
                                   const std::vector<compose::LinkRect>& link_rects) {
    const int index_pages = platform::page_count(index);

    // The index pages go in front of the body document's own: its many pages are then
    // written out as they are rather than copied one by one into a new document.
    platform::PdfDocument bundle = body;
    platform::prepend_all_pages(bundle, index);

    for (const compose::LinkRect& link : link_rects) {
        if (link.index_page_0based < 0 || link.index_page_0based >= index_pages) {
            throw std::logic_error("index row on page " +
                                   std::to_string(link.index_page_0based + 1) +
                                   ", which the index does not have");
        }
        const int target = index_pages + link.target_start_page_1based - 1;
        platform::add_page_link(
            bundle, link.index_page_0based,
            platform::PdfBox{link.rect.left, link.rect.bottom, link.rect.right, link.rect.top},
            target);
    }

    std::vector<platform::OutlineItem> outline;
    add_index_bookmark(outline);
    add_top_level_bookmarks(outline, entries, index_pages);
    platform::set_outline(bundle, outline);
}

void write_assembled_document(platform::PdfDocument& bundle, const fs::path& output_pdf) {
    platform::TempOutput temp(output_pdf);
    // Read by the A4 stage alone, when it runs on its own, and a file without object streams is
    // the quickest to read; the A4 stage compresses what needs it when it writes the bundle.
    platform::write_pdf(bundle, temp.path(), {.compress_streams = false});
    temp.commit();
}

void prepend_index_and_add_links(const fs::path& original_pdf, const fs::path& index_pdf,
                                 const plan::Plan& entries,
                                 const std::vector<compose::LinkRect>& link_rects,
                                 const fs::path& output_pdf) {
    platform::PdfDocument index = platform::open_pdf(index_pdf);
    platform::PdfDocument body = platform::open_pdf(original_pdf);
    add_index_links_and_bookmarks(body, index, entries, link_rects);
    write_assembled_document(body, output_pdf);
}

}  // namespace assemble
