// Which pages count as scans without their text, and where text is typed over them already: read
// from the page's content, whatever way it states its numbers, places its text and draws its
// picture. Each case's text boxes are worked out by hand from the estimate the reader makes (half
// an em a character; from a fifth of the size below the baseline to four fifths above).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assemble/text_layer.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"

namespace {

using test_support::PrintTo;

struct FindCase {
    std::string name;
    std::string content;            // the page's content; the picture is /Scan, a form /Form
    std::string form_content;       // a form's, drawn by "/Form Do", when not empty
    std::string form_matrix = "1 0 0 1 0 0";
    int picture_width = 1240;       // the picture's pixels, as its dictionary states them
    bool scan = true;               // found as a scan without its text
    std::vector<platform::PdfBox> typed_text;  // when found
};

// A line's worth of characters: 80 of them, 480 points wide at size 12.
const std::string LINE(80, 'w');

// A page 600 x 800 points, its picture and form as the case says; no data a reader would decode.
std::string page_pdf(const FindCase& c) {
    test_support::RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("");
    const int image = pdf.add_stream("/Type /XObject /Subtype /Image /Width " +
                                         std::to_string(c.picture_width) +
                                         " /Height 1754 /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8 /Filter /DCTDecode",
                                     "not decoded here");
    std::string xobjects = "/Scan " + std::to_string(image) + " 0 R /Sc#61n " +
                           std::to_string(image) + " 0 R";
    if (!c.form_content.empty()) {
        // Without resources of its own: it draws with the page's.
        const int form = pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] "
                                        "/Matrix [" + c.form_matrix + "]",
                                        c.form_content);
        xobjects += " /Form " + std::to_string(form) + " 0 R";
    }
    const int content =
        pdf.add_stream("/Filter /FlateDecode", test_support::flate_bytes(c.content));
    const int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources "
                             "<< /XObject << " + xobjects + " >> >> /Contents " +
                             std::to_string(content) + " 0 R >>");
    pdf.set(2, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    return pdf.bytes("/Root 1 0 R");
}

std::vector<FindCase> find_cases() {
    const std::string scan = "q 600 0 0 800 0 0 cm /Scan Do Q\n";
    return {
        {"PlainScan", scan, "", "1 0 0 1 0 0", 1240, true, {}},
        // A line typed over its picture, as a stamping program leaves it.
        {"LineTypedOver",
         scan + "BT /F1 12 Tf 72 751.5 Td (EXHIBIT FA1) Tj ET",
         "", "1 0 0 1 0 0", 1240, true,
         {{72, 749.1, 138, 761.1}}},
        // Numbers as writers spell them: signs, no digits before or after the point, many digits.
        {"NumbersInEveryForm",
         "q +600 0 -0 800.000000000000000001 .0 0. cm /Scan Do Q\n"
         "BT /F1 +24.5 Tf 1 0 0 1 -.5 10.25 Tm (ab) Tj 0 -0.125 Td (c) Tj ET",
         "", "1 0 0 1 0 0", 1240, true,
         {{-0.5, 5.35, 24.0, 29.85}, {-0.5, 5.225, 11.75, 29.725}}},
        // Lines moved by T*, TD, ' and ", at the leading TL and TD set: nine of them cover more
        // than a tenth of the picture.
        {"ScanWithItsTextInLines",
         scan + "BT 3 Tr /F1 12 Tf 14 TL 50 700 Td (" + LINE + ") Tj T* (" + LINE + ") Tj (" +
             LINE + ") ' 0 0 (" + LINE + ") \" 0 -14 TD (" + LINE + ") Tj T* (" + LINE +
             ") Tj (" + LINE + ") ' (" + LINE + ") ' (" + LINE + ") ' ET",
         "", "1 0 0 1 0 0", 1240, false, {}},
        // Text arrays, kerned, under Tz 50 at size 24: five lines of 40 ems cover more than a
        // tenth of the picture.
        {"ScanWithItsTextInArrays",
         scan + "BT 3 Tr /F1 24 Tf 50 Tz 1 0 0 1 50 700 Tm [(" + LINE.substr(0, 40) + ") -500 <" +
             std::string(80, '7') + ">] TJ 0 -30 Td [(" + LINE + ")] TJ 0 -30 Td [(" + LINE +
             ")] TJ 0 -30 Td [(" + LINE + ")] TJ 0 -30 Td [(" + LINE + ")] TJ ET",
         "", "1 0 0 1 0 0", 1240, false, {}},
        // Four such lines, the first kerned a little narrower: just under a tenth, still a scan.
        {"ArraysJustUnderATenth",
         scan + "BT 3 Tr /F1 24 Tf 50 Tz 1 0 0 1 50 700 Tm [(" + LINE.substr(0, 40) + ") 1000 (" +
             LINE.substr(0, 40) + ")] TJ 0 -30 Td [(" + LINE + ")] TJ 0 -30 Td [(" + LINE +
             ")] TJ 0 -30 Td [(" + LINE + ")] TJ ET",
         "", "1 0 0 1 0 0", 1240, true,
         {{50, 695.2, 518, 719.2},
          {50, 665.2, 530, 689.2},
          {50, 635.2, 530, 659.2},
          {50, 605.2, 530, 629.2}}},
        // The picture and text drawn through a form, placed by its matrix and the page's cm.
        {"ThroughAForm",
         "q 0.5 0 0 0.5 0 0 cm /Form Do Q",
         "q 1200 0 0 1600 0 0 cm /Scan Do Q BT /F1 20 Tf 100 200 Td (word) Tj ET",
         "1 0 0 1 0 0", 1240, true,
         {{50, 98, 70, 108}}},
        {"FormMatrixMovesItsText",
         "/Form Do",
         "q 600 0 0 800 0 0 cm /Scan Do Q BT /F1 10 Tf 0 0 Td (ab) Tj ET",
         "2 0 0 2 100 50", 1240, true,
         {{100, 46, 120, 66}}},
        // Past a comment, an inline image whose data would open a string and an array, and the
        // picture named with a #xx code.
        {"PlacedAfterUnusualContent",
         "% a comment (not a string\n"
         "q 4 0 0 1 20 20 cm BI /W 4 /H 1 /CS /G /BPC 8 ID ((<[ EI Q\n"
         "q 600 0 0 800 0 0 cm /Sc#61n Do Q BT /F1 12 Tf 10 10 Td (x) Tj ET",
         "", "1 0 0 1 0 0", 1240, true,
         {{10, 7.6, 16, 19.6}}},
        {"PictureOverLessThanHalfThePage",
         "q 300 0 0 790 0 0 cm /Scan Do Q", "", "1 0 0 1 0 0", 1240, false, {}},
        {"PictureOfTooFewPixels", scan, "", "1 0 0 1 0 0", 100, false, {}},
        // Text outside the picture does not count against it: six lines below it.
        {"TextBesideASmallerPicture",
         "q 600 0 0 500 0 300 cm /Scan Do Q BT /F1 12 Tf 14 TL 50 250 Td (" + LINE + ") Tj T* (" +
             LINE + ") Tj T* (" + LINE + ") Tj T* (" + LINE + ") Tj T* (" + LINE + ") Tj T* (" +
             LINE + ") Tj ET",
         "", "1 0 0 1 0 0", 1240, true,
         {{50, 247.6, 530, 259.6},
          {50, 233.6, 530, 245.6},
          {50, 219.6, 530, 231.6},
          {50, 205.6, 530, 217.6},
          {50, 191.6, 530, 203.6},
          {50, 177.6, 530, 189.6}}},
    };
}

class ScanFinding : public ::testing::TestWithParam<FindCase> {};

TEST_P(ScanFinding, DecidesAndPlacesTypedTextAsWorkedOut) {
    const FindCase& c = GetParam();
    const platform::PdfDocument doc = platform::open_pdf_from_memory(page_pdf(c), c.name);
    plan::Plan entries(1);
    entries[0].start_page_1based = 0;  // the page is the first after its (absent) cover sheet
    entries[0].end_page_1based = 1;
    const std::vector<assemble::ScannedPage> found = assemble::find_scanned_pages(doc, entries);
    if (!c.scan) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].page_0based, 0);
    EXPECT_EQ(found[0].width, 600);
    EXPECT_EQ(found[0].height, 800);
    ASSERT_EQ(found[0].typed_text.size(), c.typed_text.size());
    for (std::size_t i = 0; i < c.typed_text.size(); ++i) {
        const platform::PdfBox& got = found[0].typed_text[i];
        const platform::PdfBox& want = c.typed_text[i];
        SCOPED_TRACE("text box " + std::to_string(i));
        EXPECT_NEAR(got.llx, want.llx, 1e-9);
        EXPECT_NEAR(got.lly, want.lly, 1e-9);
        EXPECT_NEAR(got.urx, want.urx, 1e-9);
        EXPECT_NEAR(got.ury, want.ury, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScanFinding, ::testing::ValuesIn(find_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
