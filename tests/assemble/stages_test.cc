// Each stage run alone, on the file the stage before it wrote, against one run, in which the
// stages hand a single document on in memory: both must give the same bundle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assemble/compact.h"
#include "assemble/fit_to_a4.h"
#include "assemble/link_index.h"
#include "assemble/merge.h"
#include "assemble/stamp.h"
#include "common/author.h"
#include "common/work_files.h"
#include "compose/index_pages.h"
#include "plan/inputs.h"
#include "platform/pdf/pdf.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/render_check.h"

namespace {

namespace fs = std::filesystem;
using test_support::Doc;
using test_support::RawPdf;
using test_support::ref;
using test_support::TempFolder;

// A document of `pages` pages alike (entries), each listing the same two annotations: a square at
// square_rect drawn by its look (green, its left end red) and a link to the first page. The merge
// moves them once for all the pages, and the A4 step again.
std::string shared_annotations_pdf(const std::string& entries, const std::string& square_rect,
                                   int pages) {
    Doc d;
    const int first = d.add("");
    const int look = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 100]",
                              "0 0.6 0 rg 0 0 200 100 re f 1 0 0 rg 0 0 60 100 re f");
    const int square = d.add("<< /Type /Annot /Subtype /Square /Rect [" + square_rect +
                             "] /F 4 /AP << /N " + ref(look) + " >> >>");
    const int link = d.add(
        "<< /Type /Annot /Subtype /Link /Rect [150 500 400 540] /Border [0 0 0] "
        "/Dest [" +
        ref(first) + " /Fit] >>");
    const int content = d.stream("", test_support::scene(0, 0, 612, 792));
    for (int i = 0; i < pages; ++i) {
        d.page_with("/MediaBox [0 0 612 792] " + entries +
                        " /Resources << /Font << /F1 3 0 R >> >> /Contents " + ref(content) +
                        " /Annots [" + ref(square) + " " + ref(link) + "]",
                    i == 0 ? first : 0);
    }
    return d.bytes();
}

// Inputs with what the stages treat each in their own way: a turned page on an offset media box
// (made plain by the merge), a page of two content streams (joined into one form), links between
// pages, one through a destination named in the name tree, and a bookmark of the source's own;
// annotations shared by pages with one crop box, by pages turned alike, and by pages where it
// stands in the stamp's way.
void write_inputs(const fs::path& folder) {
    fs::create_directories(folder);
    test_support::write_simple_pdf(folder / "a plain.pdf", {.page_count = 2});
    test_support::write_simple_pdf(folder / "b turned.pdf", {.media_box = "10 20 622 812",
                                                             .extra_page_entries = "/Rotate 90"});
    RawPdf linked;
    linked.add(
        "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R "
        "/Names << /Dests << /Names [(second) [4 0 R /Fit]] >> >> >>");
    linked.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    linked.add(
        "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] "
        "/Resources << /Font << /F1 7 0 R >> >> /Annots [<< /Type /Annot /Subtype /Link "
        "/Rect [100 100 200 120] /Dest (second) >>] >>");
    linked.add(
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> "
        "/Annots [<< /Type /Annot /Subtype /Link /Rect [100 100 200 120] "
        "/A << /S /GoTo /D [3 0 R /Fit] >> >>] >>");
    linked.add_stream("", "0 0 1 rg 50 600 200 100 re f");
    linked.add_stream("", "BT /F1 24 Tf 72 300 Td (Joined text) Tj ET");
    linked.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    linked.add("<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>");
    linked.add("<< /Title (Own bookmark) /Parent 8 0 R /Dest [4 0 R /Fit] >>");
    linked.write(folder / "c linked.pdf", "/Root 1 0 R");
    test_support::write_file(
        folder / "d cropped.pdf",
        shared_annotations_pdf("/CropBox [40 60 572 752]", "150 300 350 400", 3));
    test_support::write_file(folder / "e quarter turned.pdf",
                             shared_annotations_pdf("/Rotate 90", "150 300 350 400", 2));
    test_support::write_file(folder / "f under the stamp.pdf",
                             shared_annotations_pdf("", "402 692 602 792", 2));
}

std::string page_text(const fs::path& pdf, int page_1based) {
    auto r =
        test_support::run_shell("pdftotext -layout -f " + std::to_string(page_1based) + " -l " +
                                std::to_string(page_1based) + " '" + pdf.string() + "' -");
    EXPECT_EQ(r.exit_status, 0);
    return r.out;
}

struct Outline {
    std::string title;
    int page = -1;
    bool operator==(const Outline&) const = default;
};
std::vector<Outline> outline_of(const platform::PdfDocument& doc) {
    std::vector<Outline> out;
    for (const auto& item : platform::read_outline(doc)) {
        out.push_back({item.title.value_or(""), item.page_0based.value_or(-1)});
    }
    return out;
}

TEST(StagesAlone, GiveTheBundleThatOneRunGives) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Case";
    write_inputs(folder);
    common::AUTHOR = "A. Clerk";
    const fs::path one_run = run::build_bundle_for_folder(folder);

    // The stages one by one, each reading the file the one before wrote.
    const fs::path dir = tmp.path() / "alone";
    fs::create_directories(dir);
    const plan::Plan entries = plan::build_entries_from_inputs(folder);
    const std::vector<std::string> headings = run::index_heading_lines(common::AUTHOR);
    const int index_pages = compose::estimate_index_page_count(entries, headings);
    const fs::path merged = assemble::merge_pdfs_with_covers(entries, dir, index_pages);
    const fs::path numbered =
        assemble::add_page_numbers_with_offset(merged, dir, entries, index_pages);
    const fs::path index = dir / common::INDEX_NAME;
    const std::vector<compose::LinkRect> rects =
        compose::make_index_pdf(index, entries, headings, index_pages);
    ASSERT_EQ(platform::page_count(platform::open_pdf(index)), index_pages);
    const fs::path compact = assemble::shrink_pdf(numbered, dir);
    const fs::path alone = dir / "bundle.pdf";
    assemble::prepend_index_and_add_links(compact, index, entries, rects, alone);
    assemble::normalize_pdf_to_a4_preserve_bookmarks(alone, alone, false);

    platform::PdfDocument a = platform::open_pdf(one_run);
    platform::PdfDocument b = platform::open_pdf(alone);
    const int pages = platform::page_count(a);
    ASSERT_EQ(pages, 1 + 3 + 2 + 3 + 4 + 3 + 3);
    ASSERT_EQ(platform::page_count(b), pages);
    EXPECT_EQ(outline_of(a), outline_of(b));
    for (int i = 0; i < pages; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        std::vector<std::pair<int, double>> links_a, links_b;
        for (const auto& link : platform::read_links(a, i)) {
            links_a.emplace_back(link.target_page_0based.value_or(-1), link.rect.lly);
        }
        for (const auto& link : platform::read_links(b, i)) {
            links_b.emplace_back(link.target_page_0based.value_or(-1), link.rect.lly);
        }
        EXPECT_EQ(links_a, links_b);
        EXPECT_EQ(page_text(one_run, i + 1), page_text(alone, i + 1));
        for (test_support::Reader reader :
             {test_support::Reader::poppler, test_support::Reader::mupdf}) {
            SCOPED_TRACE(test_support::reader_name(reader));
            const test_support::Rendered shown_a =
                test_support::render_page(one_run, i + 1, 36, false, false, reader);
            const test_support::Rendered shown_b =
                test_support::render_page(alone, i + 1, 36, false, false, reader);
            EXPECT_EQ(shown_a.width, shown_b.width);
            EXPECT_EQ(shown_a.height, shown_b.height);
            EXPECT_TRUE(shown_a.rgb == shown_b.rgb) << "the pages look different";
        }
    }
    // The source's links survive: the linked document's pages follow the index page and the
    // covers of A and B with their pages, and its own cover.
    const int first_linked = 1 + 3 + 2 + 1;
    auto named = platform::read_links(a, first_linked);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].target_page_0based, first_linked + 1);
    EXPECT_NE(page_text(one_run, first_linked + 1).find("Joined text"), std::string::npos);
}

}  // namespace
