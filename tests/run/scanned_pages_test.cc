// Scanned pages get an invisible text layer where their words stand: every kind of scan, made in
// the test from a page the canvas types, and a born-digital control left as it is. Bad scans leave
// their page as it is and the bundle is made all the same.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "assemble/merge.h"
#include "assemble/text_layer.h"
#include "plan/inputs.h"
#include "platform/pdf/jpeg.h"
#include "run/bundle_run.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/render_check.h"
#include "tests/support/scan_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::GrayPixels;
using test_support::PlacedWord;
using test_support::PrintTo;
using test_support::TempFolder;

// The bundle page of the one input's one page: after the index and the cover sheet.
constexpr int BUNDLE_PAGE = 3;
// How far a word read from the scan may stand from where it was typed, in points.
constexpr double NEAR = 4;
constexpr const char* A4_BOX = "/MediaBox [0 0 595.28 841.89]";

// What the cases make their scans from: the typed page, written to work/, and its 300 dpi picture.
struct Sources {
    fs::path work;
    fs::path typed;
    GrayPixels gray;
    std::string jpeg() const {
        return platform::jpeg_from_pixels(gray.width, gray.height, 1, gray.pixels);
    }
};

std::string jpeg_of(const GrayPixels& g) {
    return platform::jpeg_from_pixels(g.width, g.height, 1, g.pixels);
}

std::string a4_jpeg_scan(const Sources& s, const std::string& typed_over = "") {
    return test_support::jpeg_scan_pdf(s.jpeg(), s.gray.width, s.gray.height, A4_BOX,
                                       "0 0 595.28 841.89", typed_over);
}

bool near(const PlacedWord& a, const PlacedWord& b) {
    return a.text == b.text && std::fabs(a.x_centre() - b.x_centre()) <= NEAR &&
           std::fabs(a.y_centre() - b.y_centre()) <= NEAR;
}

// The words of the bundle page other than its stamp (at the top right, above 30 points).
std::vector<PlacedWord> page_words(const fs::path& bundle) {
    std::vector<PlacedWord> words;
    for (PlacedWord& w : test_support::extracted_words(bundle, BUNDLE_PAGE)) {
        if (w.y_max > 30) words.push_back(std::move(w));
    }
    return words;
}

struct ScanCase {
    std::string name;
    std::function<std::string(const Sources&)> make;
    bool born_digital = false;
};

std::vector<ScanCase> scan_cases() {
    return {
        {"GreyJpeg", [](const Sources& s) { return a4_jpeg_scan(s); }},
        {"BilevelG4",
         [](const Sources& s) { return test_support::g4_scan_pdf(s.gray, 300, s.work); }},
        {"Colour200Dpi",
         [](const Sources& s) {
             const fs::path blue = s.work / "blue.pdf";
             test_support::write_file(
                 blue, test_support::typed_page_pdf(test_support::affidavit_lines(), 12, true));
             return test_support::colour_scan_pdf(blue, 200, s.work);
         }},
        // Stored landscape, turned a quarter clockwise by /Rotate: readers show it upright.
        {"SidewaysShownUpright",
         [](const Sources& s) {
             const GrayPixels turned = s.gray.turned_counterclockwise();
             return test_support::jpeg_scan_pdf(jpeg_of(turned), turned.width, turned.height,
                                                "/MediaBox [0 0 841.89 595.28] /Rotate 90",
                                                "0 0 841.89 595.28");
         }},
        // The exhibit mark typed again over its own picture, as a stamping program leaves it.
        {"TypedLineOver",
         [](const Sources& s) {
             return a4_jpeg_scan(s, "BT /F1 12 Tf 72 751.89 Td (EXHIBIT FA1) Tj ET\n");
         }},
        // A larger sheet cut to the page by its crop box, away from the origin.
        {"UnderCropBox",
         [](const Sources& s) {
             return test_support::jpeg_scan_pdf(s.jpeg(), s.gray.width, s.gray.height,
                                                "/MediaBox [0 0 700 950] /CropBox [40 60 635.28 "
                                                "901.89]",
                                                "40 60 595.28 841.89");
         }},
        // Three times A4 each way: too many pixels at 300 dpi, read at a lower resolution. The
        // A4 step brings it back to the typed page's size.
        {"HugePageReadAtLowerResolution",
         [](const Sources& s) {
             return test_support::jpeg_scan_pdf(s.jpeg(), s.gray.width, s.gray.height,
                                                "/MediaBox [0 0 1785.84 2525.67]",
                                                "0 0 1785.84 2525.67");
         }},
        {"BornDigitalControl",
         [](const Sources& s) { return test_support::read_file(s.typed); }, true},
    };
}

class ScannedPages : public ::testing::TestWithParam<ScanCase> {
  protected:
    void SetUp() override {
        sources_.work = tmp_.path() / "work";
        folder_ = tmp_.path() / "Exhibits";
        fs::create_directories(sources_.work);
        fs::create_directories(folder_);
        sources_.typed = sources_.work / "typed.pdf";
        test_support::write_file(sources_.typed,
                                 test_support::typed_page_pdf(test_support::affidavit_lines()));
        sources_.gray = test_support::rasterized_gray(sources_.typed, 300);
    }
    TempFolder tmp_;
    Sources sources_;
    fs::path folder_;
};

TEST_P(ScannedPages, WordsStandWhereTheyWereTypedOnce) {
    const ScanCase& c = GetParam();
    const fs::path input = folder_ / "scan.pdf";
    test_support::write_file(input, c.make(sources_));
    if (!c.born_digital) {
        // The fixture is a scan: its picture holds every word, its text at most the exhibit mark.
        EXPECT_LE(test_support::extracted_words(input, 1).size(), 2u);
    }

    const fs::path bundle = run::build_bundle_for_folder(folder_);
    const std::vector<PlacedWord> typed = test_support::extracted_words(sources_.typed, 1);
    const std::vector<PlacedWord> found = page_words(bundle);
    ASSERT_GT(typed.size(), 80u);

    int matched = 0;
    std::string missed;
    for (const PlacedWord& t : typed) {
        if (std::any_of(found.begin(), found.end(), [&](const PlacedWord& f) { return near(t, f); })) {
            ++matched;
            continue;
        }
        missed += " \"" + t.text + "\"";
        // What stands there instead, if anything.
        for (const PlacedWord& f : found) {
            if (std::fabs(f.x_centre() - t.x_centre()) <= NEAR * 3 &&
                std::fabs(f.y_centre() - t.y_centre()) <= NEAR) {
                missed += " (read \"" + f.text + "\")";
            }
        }
    }
    const double share = static_cast<double>(matched) / static_cast<double>(typed.size());
    EXPECT_GE(share, c.born_digital ? 1.0 : 0.95)
        << matched << " of " << typed.size() << " words; not where typed:" << missed;
    // No word twice at one place: the typed exhibit mark is not read again from the picture, and
    // a page with its text gets no second layer.
    for (const PlacedWord& f : found) {
        const auto copies = std::count_if(found.begin(), found.end(),
                                          [&](const PlacedWord& g) { return near(f, g); });
        EXPECT_EQ(copies, 1) << f.text << " at " << f.x_min << ", " << f.y_min;
    }
    if (c.born_digital) {
        EXPECT_EQ(found.size(), typed.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScannedPages, ::testing::ValuesIn(scan_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
