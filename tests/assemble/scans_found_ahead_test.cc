// The merge finds the scanned pages in each source on worker threads, from the source's own pages
// once they are copied: the pages found, their sizes and the text typed over them must be those
// read from the merged document itself, to the last bit, whatever the merge makes of a page
// (turned, moved to the origin, cut to its crop box, scaled by its unit, its content joined into
// one form) and wherever the page's copy lands in the bundle.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "assemble/merge.h"
#include "assemble/text_layer.h"
#include "common/author.h"
#include "plan/inputs.h"
#include "platform/pdf/pdf.h"
#include "tests/support/named_case.h"
#include "tests/support/portfolio_pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::PrintTo;
using test_support::RawPdf;
using test_support::TempFolder;

std::string ref(int number) { return std::to_string(number) + " 0 R"; }

// A document of pages that may show a scan: object 3 is Helvetica, 4 a picture of 1240 x 1754
// pixels, 5 one of 100 x 100 (too few for a scan); no data a reader would decode.
struct ScanDoc {
    RawPdf pdf;
    std::vector<int> pages;
    ScanDoc() {
        pdf.add("");
        pdf.add("");
        pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        pdf.add_stream("/Type /XObject /Subtype /Image /Width 1240 /Height 1754 /ColorSpace "
                       "/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                       "not decoded here");
        pdf.add_stream("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                       "/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                       "not decoded here");
    }
    // A page with the entries and content given; the picture as /Scan and Helvetica as /F1 unless
    // the entries bring resources of their own.
    void page(const std::string& entries, const std::string& content) {
        page_of_streams(entries, ref(pdf.add_stream("", content)));
    }
    void page_of_streams(const std::string& entries, const std::string& contents) {
        const std::string resources =
            entries.find("/Resources") == std::string::npos
                ? " /Resources << /XObject << /Scan 4 0 R >> /Font << /F1 3 0 R >> >>"
                : "";
        pages.push_back(pdf.add("<< /Type /Page /Parent 2 0 R /Contents " + contents + resources +
                                " " + entries + " >>"));
    }
    std::string bytes(const std::string& catalog_entries = "") {
        pdf.set(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>");
        std::string kids;
        for (int p : pages) kids += ref(p) + " ";
        pdf.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                       " >>");
        return pdf.bytes("/Root 1 0 R");
    }
};

const std::string TYPED = "BT /F1 12 Tf 72 700 Td (EXHIBIT A1) Tj ET\n";

// The picture over the box, then the typed line.
std::string scan_over(const std::string& x_y_w_h_box) {
    std::string x, y, w, h;
    std::istringstream in(x_y_w_h_box);
    in >> x >> y >> w >> h;
    return "q " + w + " 0 0 " + h + " " + x + " " + y + " cm /Scan Do Q\n" + TYPED;
}

std::string turned_pages() {
    ScanDoc d;
    for (const char* turn : {"90", "180", "270", "-90"}) {
        d.page(std::string("/MediaBox [0 0 600 800] /Rotate ") + turn, scan_over("0 0 600 800"));
    }
    return d.bytes();
}

std::string media_boxes_away_from_the_origin() {
    ScanDoc d;
    d.page("/MediaBox [100 200 700 1000]", scan_over("100 200 600 800"));
    // Given by its other corners, and turned.
    d.page("/MediaBox [700 1000 100 200] /Rotate 90", scan_over("100 200 600 800"));
    return d.bytes();
}

std::string crop_boxes() {
    ScanDoc d;
    d.page("/MediaBox [0 0 600 800] /CropBox [50 60 550 760]", scan_over("0 0 600 800"));
    // The picture covers most of what is shown, and less than half of the media box.
    d.page("/MediaBox [0 0 600 800] /CropBox [0 0 600 400]", scan_over("0 0 600 300"));
    // A crop box beside the media box is left aside, as readers leave it.
    d.page("/MediaBox [0 0 600 800] /CropBox [700 0 900 100]", scan_over("0 0 600 800"));
    return d.bytes();
}

std::string user_units() {
    ScanDoc d;
    d.page("/MediaBox [0 0 300 400] /UserUnit 2", scan_over("0 0 300 400"));
    d.page("/MediaBox [10 10 310 410] /UserUnit 1.1 /Rotate 270 /CropBox [20 20 300 400]",
           scan_over("10 10 300 400"));
    return d.bytes();
}

// A filled-in field over the scan, its look for the reader to draw: drawn into the page when the
// source is made ready, its value then typed text over the scan.
std::string filled_in_form() {
    ScanDoc d;
    const int field = d.pdf.add(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (exhibit) /V (Exhibit B7) "
        "/Rect [300 720 560 760] /F 4 /DA (/Helv 20 Tf 0 g) >>");
    d.page("/MediaBox [0 0 600 800] /Annots [" + ref(field) +
               "] /Resources << /XObject << /Scan 4 0 R >> /Font << /Helv 3 0 R >> >>",
           "q 600 0 0 800 0 0 cm /Scan Do Q\n");
    return d.bytes("/AcroForm << /Fields [" + ref(field) +
                   "] /NeedAppearances true /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 3 0 R >> "
                   ">> >>");
}

// The picture and its text drawn by forms inside forms, each placed by its matrix.
std::string pictures_inside_forms() {
    ScanDoc d;
    const int inner = d.pdf.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 1200 1600] /Matrix [1 0 0 1 0 0] /Resources "
        "<< /XObject << /Scan 4 0 R >> /Font << /F1 3 0 R >> >>",
        "q 1200 0 0 1600 0 0 cm /Scan Do Q BT /F1 20 Tf 100 200 Td (word) Tj ET");
    const int outer = d.pdf.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 2400 3200] /Matrix [0.5 0 0 0.5 0 0] "
        "/Resources << /XObject << /Inner " + ref(inner) + " >> >>",
        "/Inner Do");
    d.page("/MediaBox [0 0 600 800] /Rotate 90 /Resources << /XObject << /Outer " + ref(outer) +
               " >> >>",
           "/Outer Do");
    return d.bytes();
}

// Twelve forms, each drawing the next; the last draws what `last` says with the resources given.
int form_chain(ScanDoc& d, const std::string& last, const std::string& last_resources) {
    int next = d.pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << " +
                                    last_resources + " >>",
                                last);
    for (int i = 1; i < 12; ++i) {
        next = d.pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources "
                                "<< /XObject << /F " + ref(next) + " >> >>",
                                "/F Do");
    }
    return next;
}

// As deep as the page's forms are read: in the bundle, the page's own content is one form deeper.
std::string forms_twelve_deep() {
    ScanDoc d;
    // The scan drawn by the twelfth form: too deep to read whole in the bundle.
    const int drawing = form_chain(d, "q 600 0 0 800 0 0 cm /Scan Do Q", "/XObject << /Scan 4 0 R >>");
    d.page("/MediaBox [0 0 600 800] /Resources << /XObject << /Scan 4 0 R /F " + ref(drawing) +
               " >> >>",
           "/F Do");
    // A picture of too few pixels over the page, and a large one only in the twelfth form's
    // resources, never drawn: in the bundle, too deep to be found.
    const int holding = form_chain(d, "", "/XObject << /Scan 4 0 R >>");
    d.page("/MediaBox [0 0 600 800] /Resources << /XObject << /Small 5 0 R /F " + ref(holding) +
               " >> >>",
           "q 600 0 0 800 0 0 cm /Small Do Q");
    // The same, with a link whose look takes the page's resources: they stay beside the page's
    // form, and the large picture is one form nearer.
    const int look = d.pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                      "0 0 1 rg 0 0 10 10 re f");
    const int link = d.pdf.add("<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] /F 4 /AP << "
                               "/N " + ref(look) + " >> >>");
    d.page("/MediaBox [0 0 600 800] /Annots [" + ref(link) +
               "] /Resources << /XObject << /Small 5 0 R /F " + ref(holding) + " >> >>",
           "q 600 0 0 800 0 0 cm /Small Do Q");
    return d.bytes();
}

// Content in several streams, joined into one form by the merge: each as far as it decodes.
std::string content_streams() {
    ScanDoc d;
    const int picture = d.pdf.add_stream("", "q 600 0 0 800 0 0 cm /Scan Do Q");
    const int typed = d.pdf.add_stream("", TYPED);
    const int damaged =
        d.pdf.add_stream("/Filter /FlateDecode", "not zlib data BT /F1 12 Tf 72 600 Td (x) Tj ET");
    const int hex = d.pdf.add_stream("/Filter /ASCIIHexDecode",
                                     "4254202F4631203132205466203732203530302054642028612920546A204554>");
    d.page_of_streams("/MediaBox [0 0 600 800]", "[" + ref(picture) + " " + ref(typed) + "]");
    d.page_of_streams("/MediaBox [0 0 600 800]", "[" + ref(picture) + " " + ref(damaged) + "]");
    d.page_of_streams("/MediaBox [0 0 600 800] /Rotate 180", "[" + ref(picture) + " " + ref(hex) +
                                                                  " " + ref(typed) + "]");
    d.page_of_streams("/MediaBox [0 0 600 800]", "[]");
    return d.bytes();
}

std::string scan_pages(const std::string& media_box, int count) {
    ScanDoc d;
    for (int i = 0; i < count; ++i) d.page("/MediaBox [" + media_box + "]", scan_over("0 0 600 800"));
    return d.bytes();
}

// The documents of a portfolio follow its own page, each after the one before.
std::string portfolio() {
    return test_support::portfolio_bytes({{"1", "first.pdf", scan_pages("0 0 600 800", 2)},
                                          {"2", "second.pdf", test_support::pages_saying({"x"})},
                                          {"3", "third.pdf", scan_pages("0 0 610 810", 3)}});
}

struct AheadCase {
    std::string name;
    std::string (*input)();
    std::size_t scans;  // the scanned pages in the merged document
};

class ScansFoundAhead : public ::testing::TestWithParam<AheadCase> {};

TEST_P(ScansFoundAhead, AreThoseTheMergedDocumentShows) {
    const AheadCase& c = GetParam();
    common::AUTHOR = "A. Clerk";
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Case";
    fs::create_directories(folder);
    // A letter first: the pages of the case land after two cover sheets and its pages.
    test_support::write_file(folder / "1 letter.pdf",
                             test_support::simple_pdf_bytes({.page_count = 2}));
    test_support::write_file(folder / "2 case.pdf", c.input());
    // As the plan opened and made them ready, and opened again by the merge (its second pass).
    for (bool opened_again : {false, true}) {
        SCOPED_TRACE(opened_again ? "opened again by the merge" : "opened by the plan");
        plan::OpenedInputs opened;
        const plan::Plan entries = plan::build_entries_from_inputs(folder, &opened, 4);
        if (opened_again) opened.clear();
        std::vector<assemble::ScannedPage> ahead;
        platform::PdfDocument merged =
            assemble::merged_document(entries, 0, {}, &opened, 4, &ahead);
        const fs::path out = tmp.path() / (opened_again ? "again" : "first");
        fs::create_directories(out);
        assemble::write_merged_document(merged, out, 4);
        const std::vector<assemble::ScannedPage> found =
            assemble::find_scanned_pages(merged, entries);
        EXPECT_EQ(found.size(), c.scans);
        ASSERT_EQ(ahead.size(), found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE("scan " + std::to_string(i));
            EXPECT_EQ(ahead[i].page_0based, found[i].page_0based);
            EXPECT_EQ(ahead[i].width, found[i].width);
            EXPECT_EQ(ahead[i].height, found[i].height);
            ASSERT_EQ(ahead[i].typed_text.size(), found[i].typed_text.size());
            for (std::size_t k = 0; k < found[i].typed_text.size(); ++k) {
                const platform::PdfBox& a = ahead[i].typed_text[k];
                const platform::PdfBox& f = found[i].typed_text[k];
                EXPECT_TRUE(a.llx == f.llx && a.lly == f.lly && a.urx == f.urx && a.ury == f.ury)
                    << "text box " << k << ": " << a.llx << " " << a.lly << " " << a.urx << " "
                    << a.ury << " found ahead, " << f.llx << " " << f.lly << " " << f.urx << " "
                    << f.ury << " in the merged document";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScansFoundAhead,
    ::testing::Values(AheadCase{"TurnedPages", turned_pages, 4},
                      AheadCase{"MediaBoxesAwayFromTheOrigin", media_boxes_away_from_the_origin, 2},
                      AheadCase{"CropBoxes", crop_boxes, 3},
                      AheadCase{"UserUnits", user_units, 2},
                      AheadCase{"FilledInForm", filled_in_form, 1},
                      AheadCase{"PicturesInsideForms", pictures_inside_forms, 1},
                      AheadCase{"FormsTwelveDeep", forms_twelve_deep, 1},
                      AheadCase{"ContentStreams", content_streams, 3},
                      AheadCase{"Portfolio", portfolio, 5}),
    [](const auto& info) { return info.param.name; });

}  // namespace
