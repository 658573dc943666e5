#include "platform/pdf/pdf.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <system_error>

#include "platform/pdf/qpdf.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::SimplePdf;
using test_support::TempFolder;

TEST(PdfOpen, ReadsPagesBoxesAndInformation) {
    TempFolder tmp;
    fs::path file = tmp.path() / "a.pdf";
    test_support::write_simple_pdf(
        file, {.page_count = 3,
               .media_box = "10 20 622 812",
               .info_entries = "/Title <FEFF00C9007400E9> /Author (Ann) /Subject 12"});
    platform::PdfDocument doc = platform::open_pdf(file);
    EXPECT_EQ(platform::page_count(doc), 3);
    platform::PdfBox box = platform::media_box(doc, 2);
    EXPECT_DOUBLE_EQ(box.llx, 10);
    EXPECT_DOUBLE_EQ(box.width(), 612);
    EXPECT_DOUBLE_EQ(box.height(), 792);
    EXPECT_TRUE(platform::has_info(doc));
    EXPECT_EQ(platform::info_text(doc, "/Title"), "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(platform::info_text(doc, "/Author"), "Ann");
    EXPECT_EQ(platform::info_text(doc, "/Keywords"), std::nullopt);
    EXPECT_THROW(platform::info_text(doc, "/Subject"), platform::PdfError);
}

TEST(PdfOpen, InheritedMediaBoxAndRotation) {
    TempFolder tmp;
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] /Rotate -90 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R >>");
    pdf.write(tmp.path() / "a.pdf", "/Root 1 0 R");
    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "a.pdf");
    EXPECT_DOUBLE_EQ(platform::media_box(doc, 0).ury, 400);
    EXPECT_EQ(platform::page_rotation(doc, 0), 270);
}

TEST(PdfOpen, FailuresCarryADescription) {
    TempFolder tmp;
    test_support::write_file(tmp.path() / "empty.pdf", "");
    test_support::write_file(tmp.path() / "text.pdf", "just some text, not a PDF at all\n");
    for (const char* name : {"empty.pdf", "text.pdf", "missing.pdf"}) {
        try {
            platform::open_pdf(tmp.path() / name);
            ADD_FAILURE() << name << " opened";
        } catch (const platform::PdfError& e) {
            EXPECT_FALSE(std::string(e.what()).empty()) << name;
        }
    }
}

// Only so many files stay open; one that let go of its file and is read again must still be the
// file that was parsed, not whatever took its name meanwhile.
TEST(PdfOpen, FileReplacedWhileLetGoIsAFailureNotAMixture) {
    TempFolder tmp;
    const fs::path planned = tmp.path() / "planned.pdf";
    // Content far larger than one read, so that it is read from the file again.
    RawPdf big;
    big.add("<< /Type /Catalog /Pages 2 0 R >>");
    big.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    big.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
    std::string content;
    while (content.size() < 400000) content += "0 0 1 rg 10 10 50 50 re f\n";
    big.add_stream("", content);
    big.write(planned, "/Root 1 0 R");
    platform::PdfDocument doc = platform::open_pdf(planned);
    platform::PdfDocument out = platform::new_pdf();
    platform::append_all_pages(out, doc);
    test_support::write_simple_pdf(tmp.path() / "other.pdf", {});
    std::vector<platform::PdfDocument> others;
    for (int i = 0; i < 250; ++i) others.push_back(platform::open_pdf(tmp.path() / "other.pdf"));
    for (auto& other : others) platform::page_content(other, 0);

    test_support::write_simple_pdf(planned, {.page_count = 5, .info_entries = "/Title (New)"});
    try {
        platform::write_pdf(out, tmp.path() / "out.pdf", {});
        ADD_FAILURE() << "wrote the replaced file's pages as the planned ones";
    } catch (const platform::PdfError& e) {
        EXPECT_NE(std::string(e.what()).find("changed"), std::string::npos) << e.what();
    }
}

// A document smaller than any write buffer reaches the disk only when the file is flushed or
// closed; a full disk must end the write with an error then, not pass for a written file.
TEST(PdfWrite, AFullDiskIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    TempFolder tmp;
    test_support::write_simple_pdf(tmp.path() / "in.pdf", SimplePdf{});
    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "in.pdf");
    EXPECT_THROW(platform::write_pdf(doc, "/dev/full", {}), platform::PdfError);
    EXPECT_THROW(platform::write_compact_pdf(tmp.path() / "in.pdf", "/dev/full"),
                 platform::PdfError);
}

// A stream stored without a filter, and one under an old text filter.
constexpr const char* PLAIN_CONTENT = "0 0 1 rg 10 10 50 50 re f";
void write_two_kinds_of_stream(const fs::path& path) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 300] >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    pdf.add_stream("", PLAIN_CONTENT);
    pdf.add_stream("/Filter /ASCIIHexDecode",
                   "302030203120726720313020313020353020353020726520660A>");
    pdf.write(path, "/Root 1 0 R");
}

struct WriteCase {
    const char* name;
    platform::WriteOptions options;
    bool object_streams;    // the file has object streams
    bool copied_as_stored;  // the plain stream is still plain, the hex one still hex
};
using test_support::PrintTo;

const WriteCase WRITE_CASES[] = {
    {"Defaults", {}, false, false},
    {"AsStored", {.compress_streams = false}, false, true},
    {"ObjectStreams", {.object_streams = true}, true, false},
    {"ObjectStreamsAsStored", {.compress_streams = false, .object_streams = true}, true, true},
};

class PdfWriteSettings : public testing::TestWithParam<WriteCase> {};

// The input has object streams of its own: they are not carried over unless asked for.
TEST_P(PdfWriteSettings, ObjectStreamsAndCompressionAsAsked) {
    const WriteCase& c = GetParam();
    TempFolder tmp;
    write_two_kinds_of_stream(tmp.path() / "plain.pdf");
    platform::PdfDocument plain = platform::open_pdf(tmp.path() / "plain.pdf");
    platform::write_pdf(plain, tmp.path() / "in.pdf",
                        {.compress_streams = false, .object_streams = true});
    ASSERT_NE(test_support::read_file(tmp.path() / "in.pdf").find("/ObjStm"), std::string::npos);

    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "in.pdf");
    platform::write_pdf(doc, tmp.path() / "out.pdf", c.options);
    const std::string bytes = test_support::read_file(tmp.path() / "out.pdf");
    EXPECT_EQ(bytes.find("/ObjStm") != std::string::npos, c.object_streams);
    EXPECT_EQ(bytes.find(PLAIN_CONTENT) != std::string::npos, c.copied_as_stored);
    EXPECT_EQ(bytes.find("/ASCIIHexDecode") != std::string::npos, c.copied_as_stored);
    EXPECT_EQ(bytes.find("/Linearized"), std::string::npos);
    platform::PdfDocument back = platform::open_pdf(tmp.path() / "out.pdf");
    ASSERT_EQ(platform::page_count(back), 2);
    // page_content ends each stream with a line end.
    EXPECT_EQ(platform::page_content(back, 0), std::string(PLAIN_CONTENT) + "\n");
    EXPECT_EQ(platform::page_content(back, 1), std::string(PLAIN_CONTENT) + "\n\n");
}

INSTANTIATE_TEST_SUITE_P(Options, PdfWriteSettings, testing::ValuesIn(WRITE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether any of the process's open files is path (Linux only; elsewhere nothing is found).
bool file_is_open(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists("/proc/self/fd", ec)) return false;
    const fs::path target = fs::canonical(path);
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_error;
        if (fs::read_symlink(fd.path(), link_error) == target) return true;
    }
    return false;
}

// A kept document is written and done with: its files must not stay open (on Windows an open
// file cannot be deleted, and the run deletes its input right after).
TEST(PdfKeepUntilExit, ClosesTheDocumentsFiles) {
    TempFolder tmp;
    test_support::write_simple_pdf(tmp.path() / "source.pdf", {.page_count = 2});
    write_two_kinds_of_stream(tmp.path() / "body.pdf");
    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "body.pdf");
    platform::append_all_pages(doc, platform::open_pdf(tmp.path() / "source.pdf"));
    platform::write_pdf(doc, tmp.path() / "out.pdf", {});
    ASSERT_TRUE(file_is_open(tmp.path() / "body.pdf") || !fs::exists("/proc/self/fd"));

    platform::keep_until_exit(doc);
    for (const char* name : {"body.pdf", "source.pdf"}) {
        EXPECT_FALSE(file_is_open(tmp.path() / name)) << name;
        EXPECT_TRUE(fs::remove(tmp.path() / name)) << name;
    }
    EXPECT_EQ(platform::page_count(platform::open_pdf(tmp.path() / "out.pdf")), 4);
}

}  // namespace

namespace {

// Three pages: page 1 links to page 3 by its object, page 3 back to page 1 through a GoTo action,
// page 2 to page 3 through a named destination.
void write_linked_pdf(const fs::path& path) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R /Dests << /third [5 0 R /Fit] >> >>");  // 1
    pdf.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 300] >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /Annots [<< /Type /Annot /Subtype /Link "
        "/Rect [1 2 3 4] /Dest [5 0 R /Fit] >>] >>");  // 3
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /Annots [<< /Type /Annot /Subtype /Link "
        "/Rect [5 6 7 8] /Dest /third >>] >>");  // 4
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /Annots [<< /Type /Annot /Subtype /Link "
        "/Rect [9 9 10 10] /A << /S /GoTo /D [3 0 R /XYZ 0 0 0] >> >>] >>");  // 5
    pdf.write(path, "/Root 1 0 R");
}

TEST(PdfAppend, LinksBetweenCopiedPagesLeadToTheCopies) {
    TempFolder tmp;
    write_linked_pdf(tmp.path() / "linked.pdf");
    test_support::write_simple_pdf(tmp.path() / "one.pdf", {});

    platform::PdfDocument out = platform::new_pdf();
    platform::append_all_pages(out, platform::open_pdf(tmp.path() / "one.pdf"));
    platform::append_all_pages(out, platform::open_pdf(tmp.path() / "linked.pdf"));
    platform::write_pdf(out, tmp.path() / "out.pdf", {});

    platform::PdfDocument back = platform::open_pdf(tmp.path() / "out.pdf");
    ASSERT_EQ(platform::page_count(back), 4);
    EXPECT_DOUBLE_EQ(platform::media_box(back, 3).ury, 300);  // inherited box came along
    const std::pair<int, int> expected[] = {{1, 3}, {2, 3}, {3, 1}};
    for (auto [page, target] : expected) {
        auto links = platform::read_links(back, page);
        ASSERT_EQ(links.size(), 1u) << "page " << page;
        EXPECT_EQ(links[0].target_page_0based, target) << "page " << page;
    }
}

// Readers that find a layer's setting by comparing dictionaries would let alike groups of two
// documents share one; each document's group stays its own however many documents came before,
// also under the same label.
TEST(PdfLayers, AlikeGroupsOfManyDocumentsStayApart) {
    TempFolder tmp;
    test_support::RawPdf layered;
    layered.add("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] "
                ">> >> >>");
    layered.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    layered.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                "/Resources << /Properties << /D 5 0 R >> >> >>");
    layered.add_stream("", "/OC /D BDC 0 0 1 rg 0 0 100 100 re f EMC");
    layered.add("<< /Type /OCG /Name (Draft) >>");
    layered.write(tmp.path() / "draft.pdf", "/Root 1 0 R");

    platform::PdfDocument out = platform::new_pdf();
    for (const char* label : {"Plan", "Plan", "Plan", "Survey"}) {
        platform::PdfDocument source = platform::open_pdf(tmp.path() / "draft.pdf");
        platform::append_all_pages(out, source);
        platform::carry_optional_content(out, source, label);
    }
    platform::write_pdf(out, tmp.path() / "out.pdf", {.compress_streams = false});
    const std::string written = test_support::read_file(tmp.path() / "out.pdf");
    std::vector<std::string> groups;
    for (std::size_t at = written.find("/Type /OCG"); at != std::string::npos;
         at = written.find("/Type /OCG", at + 1)) {
        const std::size_t begin = written.rfind("<<", at);
        groups.push_back(written.substr(begin, written.find(">>", at) + 2 - begin));
    }
    ASSERT_EQ(groups.size(), 4u) << written;
    std::set<std::string> distinct(groups.begin(), groups.end());
    EXPECT_EQ(distinct.size(), 4u) << "alike groups share a setting";
    EXPECT_EQ(written.find("/TBDocument (Survey 2)"), std::string::npos);
    EXPECT_NE(written.find("/TBDocument (Plan 2)"), std::string::npos);
}

TEST(PdfOverlay, StampIsDrawnOutsideThePagesGraphicsState) {
    TempFolder tmp;
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R "
        "/Resources << /XObject << /TBStamp 5 0 R >> >> >>");
    // Content that leaves a scale, a colour and a clip in force.
    pdf.add_stream("", "0 0 1 rg 3 0 0 3 0 0 cm 0 0 20 20 re W n 0 0 5 5 re f");
    pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
    pdf.write(tmp.path() / "page.pdf", "/Root 1 0 R");
    RawPdf over;
    over.add("<< /Type /Catalog /Pages 2 0 R >>");
    over.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    over.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>");
    over.add_stream("", "1 0 0 rg 10 10 20 20 re f");
    over.write(tmp.path() / "over.pdf", "/Root 1 0 R");

    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "page.pdf");
    platform::lay_page_over(doc, 0, platform::open_pdf(tmp.path() / "over.pdf"), 0);
    platform::write_pdf(doc, tmp.path() / "out.pdf", {});
    platform::PdfDocument back = platform::open_pdf(tmp.path() / "out.pdf");
    std::string content = platform::page_content(back, 0);
    // The page's own content is bracketed by q ... Q before the stamp, under a name of its own.
    EXPECT_EQ(content.rfind("q\n", 0), 0u) << content;
    EXPECT_NE(content.find("0 0 5 5 re f"), std::string::npos);
    EXPECT_NE(content.find("\nQ\n\nq /TBStamp1 Do Q"), std::string::npos) << content;
    EXPECT_EQ(platform::media_box(back, 0).ury, 300);

    // Rendered, the red square of the overlay is where it was drawn, at its own size: the page's
    // scale by three does not reach it.
    test_support::Rendered image = test_support::render_page(tmp.path() / "out.pdf", 1);
    ASSERT_EQ(image.height, 300);
    EXPECT_TRUE(image.is_red(20, 280));
    EXPECT_FALSE(image.is_red(60, 230));
}

// Moved onto a larger sheet, the page's own content stays cut to the page while what was laid
// over it, here reaching beyond the page's left edge, shows whole on the sheet around the page.
TEST(PdfOverlay, ReachesBeyondThePageOnceThePageIsMoved) {
    TempFolder tmp;
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    pdf.add_stream("", "0 0 1 rg -50 -50 200 200 re f");  // spills past the page all round
    pdf.write(tmp.path() / "page.pdf", "/Root 1 0 R");
    RawPdf over;
    over.add("<< /Type /Catalog /Pages 2 0 R >>");
    over.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    over.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 20] /Contents 4 0 R >>");
    over.add_stream("", "1 0 0 rg 0 0 200 20 re f");
    over.write(tmp.path() / "over.pdf", "/Root 1 0 R");

    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "page.pdf");
    // The overlay's top right corner on the page's: it covers x -100 to 100, y 80 to 100.
    platform::lay_page_over(doc, 0, platform::open_pdf(tmp.path() / "over.pdf"), 0,
                            {1, 0, 0, 1, -100, 80});
    platform::transform_page(doc, 0, {1, 0, 0, 1, 200, 300}, {0, 0, 100, 100}, {0, 0, 500, 500});
    platform::write_pdf(doc, tmp.path() / "out.pdf", {});

    test_support::Rendered image = test_support::render_page(tmp.path() / "out.pdf", 1);
    ASSERT_EQ(image.height, 500);
    auto at = [&](double x, double y) {
        return image.at(static_cast<int>(x), 500 - 1 - static_cast<int>(y));
    };
    EXPECT_TRUE(image.is_red(150, 500 - 1 - 390)) << "the overlay is cut at the page's edge";
    EXPECT_TRUE(image.is_red(250, 500 - 1 - 390));
    auto inside = at(250, 320);
    EXPECT_TRUE(inside[2] > 200 && inside[0] < 50) << "the page's own content is missing";
    auto beyond = at(175, 350);
    EXPECT_TRUE(beyond[0] > 240 && beyond[1] > 240) << "the page's own content is not cut";
    auto check =
        test_support::run_shell("qpdf --check '" + (tmp.path() / "out.pdf").string() + "'");
    EXPECT_EQ(check.exit_status, 0) << check.out;
}

// Overlays of one document share one copy of their resources; an overlay of another document,
// whose resources read the same but name objects of its own, gets its own copy, even where that
// document lives where a freed one lived before.
TEST(PdfOverlay, ResourcesAreSharedWithinTheirOwnDocumentOnly) {
    TempFolder tmp;
    SimplePdf shape;
    shape.page_count = 20;
    test_support::write_simple_pdf(tmp.path() / "pages.pdf", shape);
    // One-page overlays, each drawing its /Mark: a red square in one, a blue one in the next.
    auto overlay = [](const std::string& colour) {
        RawPdf over;
        over.add("<< /Type /Catalog /Pages 2 0 R >>");
        over.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        over.add(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
            "/Resources << /XObject << /Mark 5 0 R >> >> >>");
        over.add_stream("", "/Mark Do");
        over.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                        colour + " rg 0 0 100 100 re f");
        return over.bytes("/Root 1 0 R");
    };

    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "pages.pdf");
    for (int page = 0; page < shape.page_count; ++page) {
        // Each overlay is let go before the next is read, as the stamps' batches are.
        platform::lay_page_over(
            doc, page,
            platform::open_pdf_from_memory(overlay(page % 2 ? "0 0 1" : "1 0 0"), "overlay",
                                           platform::PdfOrigin::drawn_here),
            0, {1, 0, 0, 1, 0, 0});
    }
    platform::write_pdf(doc, tmp.path() / "out.pdf", {});
    for (int page = 0; page < shape.page_count; ++page) {
        // At a quarter of 72 dpi: the square covers 25 pixels from the bottom left corner.
        test_support::Rendered image =
            test_support::render_page(tmp.path() / "out.pdf", page + 1, 18);
        auto pixel = image.at(12, image.height - 12);
        EXPECT_EQ(pixel[0] > 200, page % 2 == 0) << "page " << page + 1;
        EXPECT_EQ(pixel[2] > 200, page % 2 == 1) << "page " << page + 1;
    }
}

TEST(PdfTransform, ContentAndAnnotationsMoveTogether) {
    TempFolder tmp;
    test_support::write_simple_pdf(
        tmp.path() / "a.pdf",
        {.media_box = "0 0 400 200",
         .extra_page_entries = "/Rotate 90 /CropBox [0 0 100 100] /Annots [<< /Type /Annot "
                               "/Subtype /Link /Rect [10 20 30 40] /QuadPoints [10 20 30 20 10 40 "
                               "30 40] >>]"});
    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "a.pdf");
    platform::transform_page(doc, 0, {0.5, 0, 0, 0.5, 100, 50}, {0, 0, 400, 200}, {0, 0, 595, 842});
    platform::write_pdf(doc, tmp.path() / "out.pdf", {});

    platform::PdfDocument back = platform::open_pdf(tmp.path() / "out.pdf");
    EXPECT_EQ(platform::page_rotation(back, 0), 0);
    EXPECT_DOUBLE_EQ(platform::media_box(back, 0).urx, 595);
    // Scaled, and cut to the clip box in the page's own coordinates.
    EXPECT_EQ(
        platform::page_content(back, 0).rfind("q 0.5 0 0 0.5 100 50 cm 0 0 400 200 re W n\n", 0),
        0u);
    auto links = platform::read_links(back, 0);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_DOUBLE_EQ(links[0].rect.llx, 105);
    EXPECT_DOUBLE_EQ(links[0].rect.lly, 60);
    EXPECT_DOUBLE_EQ(links[0].rect.urx, 115);
    EXPECT_DOUBLE_EQ(links[0].rect.ury, 70);
    auto check =
        test_support::run_shell("qpdf --check '" + (tmp.path() / "out.pdf").string() + "'");
    EXPECT_EQ(check.exit_status, 0) << check.out;
}

TEST(PdfOutline, WrittenOutlineReadsBackWithNesting) {
    TempFolder tmp;
    test_support::write_simple_pdf(tmp.path() / "a.pdf", {.page_count = 4});
    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "a.pdf");
    platform::set_outline(doc, {{"INDEX", 0, {}},
                                {"A. \xC3\x89t\xC3\xA9 \xE2\x80\x94 notes", 1, {{"child", 3, {}}}},
                                {"B. Last", 2, {}}});
    platform::write_pdf(doc, tmp.path() / "out.pdf", {});

    auto outline = platform::read_outline(platform::open_pdf(tmp.path() / "out.pdf"));
    ASSERT_EQ(outline.size(), 3u);
    EXPECT_EQ(outline[0].title, "INDEX");
    EXPECT_EQ(outline[0].page_0based, 0);
    EXPECT_EQ(outline[1].title, "A. \xC3\x89t\xC3\xA9 \xE2\x80\x94 notes");
    ASSERT_EQ(outline[1].children.size(), 1u);
    EXPECT_EQ(outline[1].children[0].page_0based, 3);
    EXPECT_EQ(outline[2].page_0based, 2);

    auto info =
        test_support::run_shell("pdfinfo -dests '" + (tmp.path() / "out.pdf").string() + "'");
    EXPECT_EQ(info.exit_status, 0);
}

TEST(PdfOutline, DeepNestingIsCutOffRatherThanFollowed) {
    TempFolder tmp;
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] >>");
    pdf.add("<< /Type /Page /Parent 2 0 R >>");
    const int depth = 5000;
    pdf.add("<< /Type /Outlines /First 5 0 R /Last 5 0 R >>");
    for (int i = 0; i < depth; ++i) {
        int self = 5 + i;
        std::string kids = i + 1 < depth ? " /First " + std::to_string(self + 1) + " 0 R /Last " +
                                               std::to_string(self + 1) + " 0 R"
                                         : "";
        pdf.add("<< /Title (level " + std::to_string(i) + ") /Parent " +
                std::to_string(i == 0 ? 4 : self - 1) + " 0 R /Dest [3 0 R /Fit]" + kids + " >>");
    }
    pdf.write(tmp.path() / "deep.pdf", "/Root 1 0 R");
    auto outline = platform::read_outline(platform::open_pdf(tmp.path() / "deep.pdf"));
    int levels = 0;
    for (const auto* level = &outline; !level->empty(); level = &(*level)[0].children) ++levels;
    EXPECT_GT(levels, 10);
    EXPECT_LT(levels, depth);
}

}  // namespace
