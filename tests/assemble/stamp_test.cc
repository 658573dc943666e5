// The stamp as two readers (poppler and MuPDF) print it on the A4 sheet: the same size and the same
// offsets from the page's corner on every page, never cut, above the page's annotations, and with
// room between a wide label and the number.
#include "assemble/stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assemble/fit_to_a4.h"
#include "common/author.h"
#include "compose/sheet_size.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::Rendered;
using test_support::TempFolder;

constexpr int DPI = 144;
constexpr double PX = DPI / 72.0;

using Renderer = std::function<Rendered(const fs::path&, int)>;

struct Reader {
    std::string name;
    Renderer render;
};

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"poppler",
         [](const fs::path& pdf, int page) { return test_support::render_page(pdf, page, DPI); }},
        {"MuPDF", [](const fs::path& pdf,
                     int page) { return test_support::render_page_with_mupdf(pdf, page, DPI); }},
    };
    return all;
}

// The smallest rectangle, in pixels, holding every red pixel of the sheet: the stamp's ink.
struct Ink {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    int red_pixels = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

Ink red_ink(const Rendered& image) {
    Ink ink{image.width, image.height, -1, -1, 0};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!image.is_red(x, y)) continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
            ++ink.red_pixels;
        }
    }
    return ink;
}

// A one-page document of w x h points, pale blue all over (no red).
std::string pale_page(double w, double h) {
    char size[64];
    std::snprintf(size, sizeof size, "%.4f %.4f", w, h);
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::string(size) +
            "] /Contents 4 0 R >>");
    pdf.add_stream("", "0.8 0.9 1 rg 0 0 " + std::string(size) + " re f");
    return pdf.bytes("/Root 1 0 R");
}

// Bundles one document alone: index, cover sheet, then its page, stamped "Annexure A" and 3.
fs::path bundle_of(const TempFolder& tmp, const std::string& name, const std::string& bytes) {
    const fs::path folder = tmp.path() / name;
    fs::create_directories(folder);
    test_support::write_file(folder / "doc.pdf", bytes);
    common::AUTHOR = "A. Clerk";
    return run::build_bundle_for_folder(folder);
}

// The stamp of a portrait A4 page, as each reader prints it.
const Ink& a4_stamp(const Reader& reader) {
    static std::map<std::string, Ink> inks;
    auto found = inks.find(reader.name);
    if (found != inks.end()) return found->second;
    TempFolder tmp;
    fs::path bundle = bundle_of(tmp, "a4", pale_page(compose::A4_WIDTH, compose::A4_HEIGHT));
    return inks[reader.name] = red_ink(reader.render(bundle, 3));
}

struct SizeCase {
    std::string name;
    double width, height;  // points
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class StampOnTheSheet : public ::testing::TestWithParam<SizeCase> {};

// Whatever the page's size, the stamp prints as on an A4 page: the same ink, at the same distance
// from the top right corner of the page as it stands on the sheet, and whole.
TEST_P(StampOnTheSheet, PrintsAsOnAnA4Page) {
    const SizeCase& c = GetParam();
    TempFolder tmp;
    const fs::path bundle = bundle_of(tmp, c.name, pale_page(c.width, c.height));
    const assemble::A4Placement place = assemble::a4_placement(c.width, c.height, false);
    // The page's top right corner on the sheet, in pixels from the sheet's top left.
    const double corner_x = (place.tx + c.width * place.scale) * PX;
    const double corner_y = (compose::A4_HEIGHT - place.ty - c.height * place.scale) * PX;
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const Ink& a4 = a4_stamp(reader);
        ASSERT_GT(a4.red_pixels, 100);
        const Rendered sheet = reader.render(bundle, 3);
        const Ink ink = red_ink(sheet);
        ASSERT_GT(ink.red_pixels, 0) << "no stamp";
        EXPECT_NEAR(ink.width(), a4.width(), 2);
        EXPECT_NEAR(ink.height(), a4.height(), 2);
        EXPECT_NEAR(ink.red_pixels, a4.red_pixels, a4.red_pixels * 0.08);
        // On the A4 page the corner is the sheet's own.
        EXPECT_NEAR(corner_x - ink.right, sheet.width - a4.right, 2);
        EXPECT_NEAR(ink.top - corner_y, a4.top, 2);
        EXPECT_GE(ink.left, 0);
        EXPECT_LT(ink.bottom, sheet.height);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PageSizes, StampOnTheSheet,
    ::testing::Values(SizeCase{"A4Landscape", 841.8898, 595.2756},
                      SizeCase{"A3Landscape", 1190.5512, 841.8898},
                      SizeCase{"A1", 1683.7795, 2383.937}, SizeCase{"A0", 2383.937, 3370.3937},
                      SizeCase{"LongStrip", 4000, 400}, SizeCase{"Ticket90x60", 90, 60},
                      SizeCase{"Square30", 30, 30}, SizeCase{"Sliver4x200", 4, 200}),
    [](const auto& info) { return info.param.name; });

struct AnnotationCase {
    std::string name;
    std::string entries;     // more entries of the annotation
    std::string resources;   // of its look
    std::string look_start;  // the start of its look's content
    // The colour the annotation shows over the pale blue page where the stamp is not.
    std::array<int, 3> look;
};

void PrintTo(const AnnotationCase& c, std::ostream* os) { *os << c.name; }

class StampAboveAnnotations : public ::testing::TestWithParam<AnnotationCase> {};

// The stamp's red is whole above the annotation, and the annotation still shows around it as the
// reader shows it on the source page.
TEST_P(StampAboveAnnotations, StampStaysRedAndTheAnnotationShows) {
    const AnnotationCase& c = GetParam();
    TempFolder tmp;
    // An "APPROVED" stamp annotation over the page's top right corner, its look a green square.
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] /Contents 4 0 R "
        "/Annots [5 0 R] >>");
    pdf.add_stream("", "0.8 0.9 1 rg 0 0 595.2756 841.8898 re f");
    pdf.add(
        "<< /Type /Annot /Subtype /Stamp /Name /Approved /F 4 /Rect [400 770 595.2756 841.8898] " +
        c.entries + " /Contents (APPROVED) /AP << /N 6 0 R >> >>");
    pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 195 72] " + c.resources,
                   c.look_start + "0 0.6 0 rg 0 0 195 72 re f");
    const std::string bytes = pdf.bytes("/Root 1 0 R");
    test_support::write_file(tmp.path() / "source.pdf", bytes);
    const fs::path bundle = bundle_of(tmp, c.name, bytes);

    // MuPDF reads every stream of the page without a complaint (an empty look written with a
    // filter and no data is not valid Flate data).
    auto draw = test_support::run_shell("mutool draw -q -o /dev/null -F pnm '" + bundle.string() +
                                        "' 3 2>&1");
    EXPECT_EQ(draw.out.find("flate"), std::string::npos) << draw.out;

    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const Ink& a4 = a4_stamp(reader);
        const Rendered sheet = reader.render(bundle, 3);
        const Ink ink = red_ink(sheet);
        // A covered stamp shows no pure red at all; a whole one fewer pure red pixels at its edges
        // than on the pale page, where they blend with green instead.
        EXPECT_GE(ink.red_pixels, a4.red_pixels * 0.75) << "the stamp is covered";
        EXPECT_NEAR(ink.width(), a4.width(), 2);
        EXPECT_NEAR(ink.height(), a4.height(), 2);
        // Left of the stamp, inside the annotation's rectangle, the annotation's look, as on the
        // source page (an A4 page stands on the sheet as it is).
        const int x = static_cast<int>(410 * PX), y = static_cast<int>(20 * PX);
        auto shown = sheet.at(x, y);
        auto source = reader.render(tmp.path() / "source.pdf", 1).at(x, y);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(shown[k], c.look[k], 12) << "channel " << k;
            EXPECT_NEAR(shown[k], source[k], 6) << "channel " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, StampAboveAnnotations,
    ::testing::Values(AnnotationCase{"Opaque", "", "", "", {0, 153, 0}},
                      // Half of green (0, 153, 0) over pale blue (204, 230, 255).
                      AnnotationCase{"HalfOpaque",
                                     "",
                                     "/Resources << /ExtGState << /Half << /ca "
                                     "0.5 >> >> >>",
                                     "/Half gs ",
                                     {102, 191, 128}},
                      // Readers leave the annotation's own opacity aside when it brings a look.
                      AnnotationCase{"OpacityEntryBesideItsLook", "/CA 0.5", "", "", {0, 153, 0}}),
    [](const auto& info) { return info.param.name; });

// A word pdftotext finds on a page, in points from the page's top left.
struct Word {
    std::string text;
    double x_min, y_min, x_max, y_max;
};

std::vector<Word> words_on(const fs::path& pdf, int page_1based) {
    auto r = test_support::run_shell("pdftotext -bbox -f " + std::to_string(page_1based) + " -l " +
                                     std::to_string(page_1based) + " '" + pdf.string() + "' -");
    EXPECT_EQ(r.exit_status, 0);
    std::vector<Word> words;
    for (std::size_t at = r.out.find("<word "); at != std::string::npos;
         at = r.out.find("<word ", at + 1)) {
        Word w{};
        std::sscanf(r.out.c_str() + at,
                    "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.x_min,
                    &w.y_min, &w.x_max, &w.y_max);
        std::size_t start = r.out.find('>', at) + 1;
        w.text = r.out.substr(start, r.out.find('<', start) - start);
        words.push_back(w);
    }
    return words;
}

struct StampWords {
    Word label;   // "Annexure"
    Word letter;  // "A", "AD"
    Word number;
};

StampWords stamp_words(const fs::path& pdf, int page_1based) {
    std::vector<Word> words = words_on(pdf, page_1based);
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        if (words[i].text == "Annexure") return {words[i], words[i + 1], words[i + 2]};
    }
    ADD_FAILURE() << "no stamp on page " << page_1based;
    return {};
}

// From the 27th document on the label has two letters; a wide pair starts further left, so that a
// space's width stays before the number, while labels that leave that room keep their place.
TEST(StampLabels, AWideLabelKeepsASpaceBeforeTheNumber) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Thirty";
    fs::create_directories(folder);
    for (int i = 1; i <= 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%02d doc.pdf", i);
        test_support::write_simple_pdf(folder / name, {});
    }
    common::AUTHOR = "A. Clerk";
    const fs::path bundle = run::build_bundle_for_folder(folder);
    const double space = 278 * 12 / 1000.0;

    // One index page, then two pages per document: the k-th document's page is page 2k + 1.
    const StampWords first = stamp_words(bundle, 3);  // "Annexure A 3"
    EXPECT_EQ(first.letter.text, "A");
    EXPECT_NEAR(first.number.x_min - first.label.x_min, 70, 0.05) << "a label that fits moved";
    EXPECT_NEAR(first.number.x_max, compose::A4_WIDTH - 18, 0.05);
    const StampWords ninth = stamp_words(bundle, 19);  // "Annexure I", the narrowest
    EXPECT_NEAR(ninth.number.x_min - ninth.label.x_min, 70, 0.05);

    // "Annexure AA" is 70.7 points wide and "Annexure AD" 71.4.
    for (int k : {27, 30}) {
        SCOPED_TRACE("document " + std::to_string(k));
        const int page = 2 * k + 1;
        const StampWords wide = stamp_words(bundle, page);
        EXPECT_EQ(wide.letter.text, k == 27 ? "AA" : "AD");
        EXPECT_NEAR(wide.number.x_min - wide.letter.x_max, space, 0.05);
        EXPECT_NEAR(wide.number.x_max, compose::A4_WIDTH - 18, 0.05) << "the number moved";

        // Printed, ink of neither text lies in a gap of about a point and a half between them.
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            const Rendered sheet = reader.render(bundle, page);
            const int top = static_cast<int>(wide.number.y_min * PX);
            const int bottom = static_cast<int>(wide.number.y_max * PX);
            int widest_gap = 0, gap = 0;
            for (int x = static_cast<int>((wide.letter.x_max - 1) * PX);
                 x <= static_cast<int>((wide.number.x_min + 0.5) * PX); ++x) {
                bool red = false;
                for (int y = top; y <= bottom; ++y) red = red || sheet.is_red(x, y);
                gap = red ? 0 : gap + 1;
                widest_gap = std::max(widest_gap, gap);
            }
            EXPECT_GE(widest_gap, static_cast<int>(1.5 * PX)) << "label and number touch";
        }
    }
}

}  // namespace
