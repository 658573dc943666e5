// Whole runs over small folders, checked as a reader relies on the bundle: pages, stamps, ranges,
// links, bookmarks, A4 pages, and what is left on disk.
#include "run/bundle_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "common/author.h"
#include "common/errors.h"
#include "compose/sheet_size.h"
#include "plan/inputs.h"
#include "platform/pdf/pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::TempFolder;

std::string page_text(const fs::path& pdf, int page_1based) {
    auto r =
        test_support::run_shell("pdftotext -layout -f " + std::to_string(page_1based) + " -l " +
                                std::to_string(page_1based) + " '" + pdf.string() + "' -");
    EXPECT_EQ(r.exit_status, 0);
    return r.out;
}

int count_red(const test_support::Rendered& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            if (image.is_red(x, y)) ++n;
        }
    }
    return n;
}

void expect_clean_check(const fs::path& pdf) {
    auto check = test_support::run_shell("qpdf --check '" + pdf.string() + "' 2>&1");
    EXPECT_EQ(check.exit_status, 0) << check.out;
}

// A document of one page with no content, of a given page dictionary.
void write_one_page(const fs::path& path, const std::string& page_entries) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R " + page_entries + " /Contents 4 0 R >>");
    pdf.add_stream("", "0 0 1 rg 0 0 50 50 re f");
    pdf.write(path, "/Root 1 0 R");
}

class BundleRun : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = tmp_.path() / "Smith v Jones";
        fs::create_directories(folder_);
        common::AUTHOR = "A. Clerk";
    }
    fs::path bundle_path() const { return folder_ / "Bundle" / "Smith v Jones.pdf"; }

    TempFolder tmp_;
    fs::path folder_;
};

TEST_F(BundleRun, EveryPageIsStampedRangedLinkedAndOnA4) {
    test_support::write_simple_pdf(folder_ / "2023-01-05 Letter.pdf", {.page_count = 2});
    test_support::write_simple_pdf(folder_ / "b letter size.pdf", {.media_box = "0 0 612 792"});
    test_support::write_simple_pdf(folder_ / "c landscape.pdf", {.media_box = "0 0 841.89 595.28"});
    write_one_page(folder_ / "d rotated.pdf", "/MediaBox [0 0 300 400] /Rotate 90");
    write_one_page(folder_ / "e offset.pdf", "/MediaBox [100 100 400 500]");
    write_one_page(folder_ / "f cropped.pdf", "/MediaBox [0 0 595 842] /CropBox [50 50 300 300]");
    RawPdf empty;
    empty.add("<< /Type /Catalog /Pages 2 0 R >>");
    empty.add("<< /Type /Pages /Kids [] /Count 0 >>");
    empty.write(folder_ / "g no pages.pdf", "/Root 1 0 R");
    RawPdf inherited;
    inherited.add("<< /Type /Catalog /Pages 2 0 R >>");
    inherited.add(
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 420 595] "
        "/Resources << /Font << /F1 5 0 R >> >> >>");
    inherited.add("<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    inherited.add("<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    inherited.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    inherited.add_stream("", "BT /F1 20 Tf 40 500 Td (Inherited) Tj ET");
    inherited.write(folder_ / "h inherited.pdf", "/Root 1 0 R");
    const std::string before = test_support::read_file(folder_ / "d rotated.pdf");

    fs::path bundle = run::build_bundle_for_folder(folder_);
    EXPECT_EQ(bundle, bundle_path());
    expect_clean_check(bundle);
    // Laid out for fast web view: a viewer shows its first page before the rest has arrived.
    auto linearized =
        test_support::run_shell("qpdf --check-linearization '" + bundle.string() + "' 2>&1");
    EXPECT_NE(linearized.out.find("no linearization errors"), std::string::npos) << linearized.out;

    // One index page, then per annexure its cover sheet and its pages.
    const plan::Plan plan = plan::build_entries_from_inputs(folder_);
    ASSERT_EQ(plan.size(), 8u);
    platform::PdfDocument doc = platform::open_pdf(bundle);
    const int index_pages = 1;
    ASSERT_EQ(platform::page_count(doc), index_pages + plan.back().end_page_1based);
    ASSERT_EQ(plan.back().end_page_1based, 8 + 2 + 1 + 1 + 1 + 1 + 1 + 0 + 2);

    for (int i = 0; i < platform::page_count(doc); ++i) {
        platform::PdfBox box = platform::media_box(doc, i);
        EXPECT_NEAR(box.width(), compose::A4_WIDTH, 1e-3) << "page " << i + 1;
        EXPECT_NEAR(box.height(), compose::A4_HEIGHT, 1e-3) << "page " << i + 1;
        EXPECT_EQ(platform::page_rotation(doc, i), 0) << "page " << i + 1;
    }

    // Each annexure: its cover sheet shows the same range as its index row, and every page in the
    // range carries its visible number and the annexure's label.
    const std::string index_text = page_text(bundle, 1);
    for (const plan::Entry& e : plan) {
        std::string range = "pp " + std::to_string(e.start_page_1based + index_pages) + "-" +
                            std::to_string(e.end_page_1based + index_pages);
        EXPECT_NE(index_text.find(range), std::string::npos) << range;
        int cover = e.start_page_1based + index_pages;
        EXPECT_NE(page_text(bundle, cover).find(range), std::string::npos) << range;
        for (int p = e.start_page_1based; p <= e.end_page_1based; ++p) {
            std::string text = page_text(bundle, p + index_pages);
            EXPECT_NE(text.find("Annexure " + e.annexure_letter), std::string::npos) << p;
            EXPECT_NE(text.find(std::to_string(p + index_pages)), std::string::npos) << p;
        }
    }
    EXPECT_EQ(page_text(bundle, 1).find("Annexure A "), std::string::npos)
        << "index pages carry no stamp";

    // Links and bookmarks lead to the cover sheets.
    auto links = platform::read_links(doc, 0);
    ASSERT_EQ(links.size(), plan.size());
    auto outline = platform::read_outline(doc);
    ASSERT_EQ(outline.size(), plan.size() + 1);
    EXPECT_EQ(outline[0].title, "INDEX");
    EXPECT_EQ(outline[0].page_0based, 0);
    EXPECT_EQ(outline[1].title, "A. Letter");
    for (std::size_t k = 0; k < plan.size(); ++k) {
        int cover_0based = index_pages + plan[k].start_page_1based - 1;
        EXPECT_EQ(links[k].target_page_0based, cover_0based) << k;
        EXPECT_EQ(outline[k + 1].page_0based, cover_0based) << k;
    }
    EXPECT_NEAR(links[0].rect.llx, 44, 1e-4);
    EXPECT_NEAR(links[0].rect.lly, 720.8897637795277, 1e-4);
    EXPECT_NEAR(links[0].rect.urx, 551.2755905511812, 1e-4);
    EXPECT_NEAR(links[0].rect.ury, 735.8897637795277, 1e-4);

    // The stamp of the rotated page stands at the top right of the page as shown: the 400 x 300
    // shown page sits centred on A4, its top-right corner at (497.6, 571) in points.
    const plan::Entry& rotated = plan[3];
    auto image = test_support::render_page(bundle, rotated.start_page_1based + 1 + index_pages);
    int top = 842 - 571;
    EXPECT_GT(count_red(image, 497 - 90, top + 2, 497 - 10, top + 20), 20);
    EXPECT_EQ(count_red(image, 0, 0, 595, top), 0);
    EXPECT_EQ(count_red(image, 0, top + 30, 595, 842), 0);
    // The offset page's stamp is inside its own box, at the box's top-right corner: the 300 x 400
    // page sits centred, its top-right corner at (447.6, 621).
    const plan::Entry& offset = plan[4];
    image = test_support::render_page(bundle, offset.start_page_1based + 1 + index_pages);
    top = 842 - 621;
    EXPECT_GT(count_red(image, 447 - 90, top + 2, 447 - 10, top + 20), 20);
    EXPECT_EQ(count_red(image, 0, top + 30, 595, 842), 0);

    // Only the bundle is left, and the inputs are untouched.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder_ / "Bundle")) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"Smith v Jones.pdf"});
    EXPECT_EQ(test_support::read_file(folder_ / "d rotated.pdf"), before);

    // A second reader agrees on the number of pages.
    auto info = test_support::run_shell("pdfinfo '" + bundle.string() + "'");
    std::size_t at = info.out.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info.out;
    EXPECT_EQ(std::stoi(info.out.substr(at + 6)), platform::page_count(doc));
}

// With more rows than one index page holds, and an estimate that is wrong either way, the run
// settles on the real count: stamps, ranges, links and bookmarks all follow it.
class WrongEstimate : public BundleRun, public ::testing::WithParamInterface<int> {};

TEST_P(WrongEstimate, EverythingFollowsTheRealIndexPageCount) {
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "doc %02d.pdf", i);
        test_support::write_simple_pdf(folder_ / name, {});
    }
    int estimate = GetParam();
    std::vector<std::string> stages;
    run::RunOptions options;
    options.estimate_index_pages = [&](const plan::Plan&, const std::vector<std::string>&) {
        return estimate;
    };
    std::vector<std::string> started;
    options.stage_started = [&](const std::string& stage, int pages) {
        EXPECT_EQ(started.size(), stages.size()) << stage << " started before the last one ended";
        started.push_back(stage + " " + std::to_string(pages));
    };
    options.stage_finished = [&](const std::string& stage) { stages.push_back(stage); };
    // Merging goes annexure by annexure (two pages each), stamping in batches of pages.
    std::map<std::string, std::vector<int>> pages_done;
    options.stage_progress = [&](const std::string& stage, int done) {
        EXPECT_EQ(started.size(), stages.size() + 1) << stage << " reported outside its stage";
        pages_done[stage].push_back(done);
    };
    fs::path bundle = run::build_bundle_for_folder(folder_, options);
    // Merged, numbered and index documents are made twice.
    EXPECT_EQ(stages, (std::vector<std::string>{"plan", "merge", "stamp", "index", "merge", "stamp",
                                                "index", "assemble", "A4", "compact", "clean-up"}));
    // Every stage after the plan knows the bundle's 80 pages.
    EXPECT_EQ(started, (std::vector<std::string>{"plan 0", "merge 80", "stamp 80", "index 80",
                                                 "merge 80", "stamp 80", "index 80", "assemble 80",
                                                 "A4 80", "compact 80", "clean-up 80"}));
    ASSERT_EQ(pages_done["merge"].size(), 80u);  // 40 annexures, in each of the two passes
    EXPECT_EQ(pages_done["merge"][0], 2);
    EXPECT_EQ(pages_done["merge"][39], 80);
    EXPECT_EQ(pages_done["merge"].back(), 80);
    EXPECT_TRUE(std::is_sorted(pages_done["merge"].begin(), pages_done["merge"].begin() + 40));
    ASSERT_FALSE(pages_done["stamp"].empty());
    EXPECT_EQ(pages_done["stamp"].back(), 80);
    EXPECT_EQ(pages_done.size(), 2u);
    const int index_pages = 2;  // 38 one-line rows fit on the first page
    platform::PdfDocument doc = platform::open_pdf(bundle);
    ASSERT_EQ(platform::page_count(doc), index_pages + 80);

    // The 40th annexure (AN) starts at bundle page 79, shown as 81.
    EXPECT_NE(page_text(bundle, 2).find("pp 81-82"), std::string::npos);
    EXPECT_NE(page_text(bundle, 81).find("pp 81-82"), std::string::npos);
    EXPECT_NE(page_text(bundle, 81).find("Annexure AN"), std::string::npos);
    EXPECT_NE(page_text(bundle, 3).find("3"), std::string::npos);
    EXPECT_NE(page_text(bundle, 3).find("pp 3-4"), std::string::npos);

    auto first_page_links = platform::read_links(doc, 0);
    auto second_page_links = platform::read_links(doc, 1);
    ASSERT_EQ(first_page_links.size(), 38u);
    ASSERT_EQ(second_page_links.size(), 2u);
    EXPECT_EQ(first_page_links[0].target_page_0based, 2);
    EXPECT_EQ(second_page_links[1].target_page_0based, 80);
    EXPECT_NEAR(second_page_links[0].rect.ury, 735.8897637795277, 1e-4);
    auto outline = platform::read_outline(doc);
    ASSERT_EQ(outline.size(), 41u);
    EXPECT_EQ(outline[40].page_0based, 80);
}

INSTANTIATE_TEST_SUITE_P(TooLowOrTooHigh, WrongEstimate, ::testing::Values(1, 3),
                         [](const auto& info) { return "Estimate" + std::to_string(info.param); });

TEST_F(BundleRun, SecondRunReplacesTheBundle) {
    test_support::write_simple_pdf(folder_ / "a.pdf", {});
    fs::path bundle = run::build_bundle_for_folder(folder_);
    EXPECT_EQ(platform::page_count(platform::open_pdf(bundle)), 1 + 2);
    test_support::write_simple_pdf(folder_ / "b.pdf", {.page_count = 3});
    run::build_bundle_for_folder(folder_);
    EXPECT_EQ(platform::page_count(platform::open_pdf(bundle)), 1 + 2 + 4);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "Bundle"), fs::directory_iterator()),
              1);
}

// A folder whose bundle would be named like a work file still gets its bundle, and only the
// work files are cleaned up.
class WorkFileName : public ::testing::TestWithParam<std::string> {};

TEST_P(WorkFileName, BundleSurvivesTheCleanUp) {
    TempFolder tmp;
    fs::path folder = tmp.path() / GetParam();
    fs::create_directories(folder);
    test_support::write_simple_pdf(folder / "a.pdf", {.page_count = 2});
    fs::path bundle = run::build_bundle_for_folder(folder);
    EXPECT_EQ(bundle, folder / "Bundle" / (GetParam() + ".pdf"));
    ASSERT_TRUE(fs::exists(bundle));
    EXPECT_EQ(platform::page_count(platform::open_pdf(bundle)), 1 + 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "Bundle"), fs::directory_iterator()),
              1);
}

INSTANTIATE_TEST_SUITE_P(EachWorkFile, WorkFileName,
                         ::testing::Values("merged_output", "merged_numbered",
                                           "merged_output_small", "INDEXY"));

TEST_F(BundleRun, SourceLinksAndEncryptionAreHandled) {
    // Three pages linking to one another, as in a contract with a table of contents.
    RawPdf linked;
    linked.add("<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>");
    linked.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
    linked.add(
        "<< /Type /Page /Parent 2 0 R /Annots [<< /Type /Annot /Subtype /Link "
        "/Rect [100 100 200 120] /Dest [5 0 R /Fit] >>] >>");
    linked.add("<< /Type /Page /Parent 2 0 R >>");
    linked.add(
        "<< /Type /Page /Parent 2 0 R /Annots [<< /Type /Annot /Subtype /Link "
        "/Rect [100 100 200 120] /A << /S /GoTo /D [3 0 R /Fit] >> >>] >>");
    linked.add("<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>");
    linked.add("<< /Title (Own bookmark) /Parent 6 0 R /Dest [4 0 R /Fit] >>");
    linked.write(folder_ / "a linked.pdf", "/Root 1 0 R");
    test_support::write_simple_pdf(tmp_.path() / "plain.pdf", {.page_count = 2});
    auto enc = test_support::run_shell("qpdf --encrypt '' owner-secret 256 -- '" +
                                       (tmp_.path() / "plain.pdf").string() + "' '" +
                                       (folder_ / "b encrypted.pdf").string() + "' 2>&1");
    ASSERT_EQ(enc.exit_status, 0) << enc.out;

    fs::path bundle = run::build_bundle_for_folder(folder_);
    expect_clean_check(bundle);
    platform::PdfDocument doc = platform::open_pdf(bundle);
    ASSERT_EQ(platform::page_count(doc), 1 + 4 + 3);
    // Index page, cover A, then the linked pages at positions 2, 3 and 4.
    auto first = platform::read_links(doc, 2);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].target_page_0based, 4);
    auto last = platform::read_links(doc, 4);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].target_page_0based, 2);
    // The link's rectangle moved with the Letter page onto A4 (scale 0.9726, moved up 35.8).
    EXPECT_NEAR(first[0].rect.lly, 100 * (595.2755905511812 / 612) + 35.8, 0.1);
    // The bookmarks are the bundle's own.
    auto outline = platform::read_outline(doc);
    ASSERT_EQ(outline.size(), 3u);
    EXPECT_EQ(outline[1].title, "A. a linked");
    EXPECT_NE(page_text(bundle, 7).find("Page 1"), std::string::npos) << "encrypted text readable";
}

TEST(BundleRunMessages, NotAFolderAndNoInputsStopTheRun) {
    TempFolder tmp;
    try {
        run::build_bundle_for_folder(tmp.path() / "missing");
        ADD_FAILURE();
    } catch (const common::RunStop& stop) {
        EXPECT_EQ(std::string(stop.what()), "Not a folder: " + (tmp.path() / "missing").string());
    }
    try {
        run::build_bundle_for_folder(tmp.path());
        ADD_FAILURE();
    } catch (const common::RunStop& stop) {
        EXPECT_EQ(std::string(stop.what()), "No PDF files found in: " + tmp.path().string());
    }
    EXPECT_TRUE(fs::is_directory(tmp.path() / "Bundle"));
}

}  // namespace
