// A file that poppler shows but whose objects go beyond what MuPDF parses (reals of 100,000 digits,
// direct objects nested 300 deep), bundled between two sound documents: MuPDF must read the whole
// bundle, every page of the sound documents and the index included, and poppler too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/author.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::TempFolder;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

struct OddCase {
    std::string name;
    std::string graphics_state;  // the body of the page's graphics state, an object of its own
};

std::vector<OddCase> odd_cases() {
    return {
        {"TinyRealOfAbsurdDigits", "<< /Type /ExtGState /LW 0." + std::string(99990, '0') + "1 >>"},
        {"HugeRealOfAbsurdDigits", "<< /Type /ExtGState /LW " + std::string(50000, '7') + "." +
                                       std::string(50000, '5') + " >>"},
        {"NegativeHugeReal",
         "<< /Type /ExtGState /LW 1 /Dash [[-" + std::string(70000, '9') + ".5] 0] >>"},
        {"NestedThreeHundredDeep", "<< /Type /ExtGState /LW 1 /TBDeep " + std::string(300, '[') +
                                       "1" + std::string(300, ']') + " >>"},
    };
}

// One page with "Odd page" in Helvetica, its graphics state and resources objects of their own (so
// that the writer may put them into an object stream).
std::string odd_pdf(const std::string& graphics_state) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 5 0 R /Contents 4 0 R "
        ">>");
    pdf.add_stream("", "/GS1 gs BT /F1 24 Tf 72 720 Td (Odd page) Tj ET");
    pdf.add("<< /Font << /F1 6 0 R >> /ExtGState << /GS1 7 0 R >> >>");
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.add(graphics_state);
    return pdf.bytes("/Root 1 0 R");
}

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

class ReaderLimits : public ::testing::TestWithParam<OddCase> {};

TEST_P(ReaderLimits, OneOddFileTakesNoOtherPageWithIt) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Case";
    fs::create_directories(folder);
    test_support::write_simple_pdf(folder / "a sound.pdf", {.page_count = 2});
    test_support::write_file(folder / "b odd.pdf", odd_pdf(GetParam().graphics_state));
    test_support::write_simple_pdf(folder / "c sound.pdf", {.page_count = 2});
    // poppler reads the odd file as it is; MuPDF does not.
    const auto source = test_support::run_shell("pdftotext " + quoted(folder / "b odd.pdf") + " -");
    ASSERT_NE(source.out.find("Odd page"), std::string::npos);
    common::AUTHOR = "A. Clerk";
    const fs::path bundle = run::build_bundle_for_folder(folder);

    // The index, then each document's cover sheet and pages.
    const int pages = 1 + 3 + 2 + 3;
    const auto info = test_support::run_shell("mutool info " + quoted(bundle) + " 2>&1");
    EXPECT_NE(info.out.find("Pages: " + std::to_string(pages)), std::string::npos) << info.out;
    const auto shown = test_support::run_shell("mutool draw -q -F txt " + quoted(bundle) + " 2>&1");
    EXPECT_EQ(shown.out.find("error"), std::string::npos) << shown.out.substr(0, 2000);
    const auto poppler = test_support::run_shell("pdftotext " + quoted(bundle) + " -");
    for (const auto* text : {&shown.out, &poppler.out}) {
        EXPECT_NE(text->find("INDEX TO TENDER BUNDLE"), std::string::npos);
        EXPECT_NE(text->find("Odd page"), std::string::npos);
        for (int i = 1; i <= 2; ++i) {
            const std::string::size_type first = text->find("Page " + std::to_string(i));
            ASSERT_NE(first, std::string::npos) << *text;
            // Both sound documents' pages.
            EXPECT_NE(text->find("Page " + std::to_string(i), first + 1), std::string::npos);
        }
    }
    // Nothing else of the odd file can take the sound documents' objects with it: the bundle
    // keeps no object in an object stream.
    const auto xref = test_support::run_shell("qpdf --show-xref " + quoted(bundle));
    EXPECT_EQ(xref.out.find("compressed; stream"), std::string::npos);
    // No number in the bundle's objects is written with more digits than a reader needs.
    const auto objects =
        test_support::run_shell("qpdf --qdf --object-streams=disable " + quoted(bundle) + " -");
    std::size_t run = 0, longest = 0;
    for (char c : objects.out) {
        run = (c >= '0' && c <= '9') || c == '.' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 64u);
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderLimits, ::testing::ValuesIn(odd_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
