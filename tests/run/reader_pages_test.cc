// Files that a reader shows, damaged or odd as they are: the bundle holds every page the reader
// (poppler's pdftotext) shows of them, in order. A file the reader cannot show either may be
// refused with "Could not read PDF: ".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/author.h"
#include "common/errors.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/recovery_pdf.h"
#include "tests/support/xfa_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::TempFolder;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

const std::string FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string page_text(const std::string& text) {
    return "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
}

// A page object with the given parent showing text through the font object 3.
std::string page(int parent, int contents) {
    return "<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           std::to_string(contents) + " 0 R >>";
}

// Objects: 1 the catalog, 2 the root of the page tree, 3 the font, 4 and 5 page one and its
// content, 6 and 7 page two and its content; then extra objects from 8 on. The root's kids and
// the catalog are given.
std::string two_page_tree(const std::string& catalog, const std::string& root_kids,
                          const std::vector<std::string>& extra = {},
                          const std::string& page_two_parent = "2") {
    RawPdf pdf;
    pdf.add(catalog);
    pdf.add("<< /Type /Pages /Kids [" + root_kids + "] /Count 2 >>");
    pdf.add(FONT);
    pdf.add(page(2, 5));
    pdf.add_stream("", page_text("Page one"));
    pdf.add(page(std::stoi(page_two_parent), 7));
    pdf.add_stream("", page_text("Page two"));
    for (const std::string& body : extra) pdf.add(body);
    return pdf.bytes("/Root 1 0 R");
}

const std::string CATALOG = "<< /Type /Catalog /Pages 2 0 R >>";

struct ReaderCase {
    std::string name;
    std::function<std::string()> bytes;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReaderCase> reader_cases() {
    return {
        // A kid that is one of its own ancestors, at each level: readers leave it out.
        {"PageTreeRootListsItself", [] { return two_page_tree(CATALOG, "4 0 R 2 0 R 6 0 R"); }},
        {"PageTreeChildListsTheRoot",
         [] {
             return two_page_tree(CATALOG, "4 0 R 8 0 R",
                                  {"<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 2 0 R] /Count 1 >>"},
                                  "8");
         }},
        {"PageTreeGrandchildListsItsParent",
         [] {
             return two_page_tree(
                 CATALOG, "4 0 R 8 0 R",
                 {"<< /Type /Pages /Parent 2 0 R /Kids [9 0 R] /Count 1 >>",
                  "<< /Type /Pages /Parent 8 0 R /Kids [6 0 R 8 0 R 9 0 R] /Count 1 >>"},
                 "9");
         }},
        // A node or a page listed twice: readers show it twice.
        {"PageTreeNodeListedTwice",
         [] {
             return two_page_tree(CATALOG, "8 0 R 4 0 R 8 0 R",
                                  {"<< /Type /Pages /Parent 2 0 R /Kids [6 0 R] /Count 1 >>"}, "8");
         }},
        {"PageTreeNodeListedTwiceDirectly",
         [] {
             return two_page_tree(CATALOG,
                                  "<< /Type /Pages /Kids [4 0 R] /Count 1 >> "
                                  "<< /Type /Pages /Kids [6 0 R] /Count 1 >>");
         }},
        {"PageListedTwice", [] { return two_page_tree(CATALOG, "4 0 R 6 0 R 4 0 R"); }},

        // Damaged catalogs and trailers.
        {"CatalogWithoutType", [] { return two_page_tree("<< /Pages 2 0 R >>", "4 0 R 6 0 R"); }},
        {"CatalogPointingAtAPage",
         [] { return two_page_tree("<< /Type /Catalog /Pages 4 0 R >>", "4 0 R 6 0 R"); }},
        {"CatalogWithoutPageTree",
         [] { return two_page_tree("<< /Type /Catalog >>", "4 0 R 6 0 R"); }},
        {"TrailerWithoutRoot",
         [] {
             std::string b = two_page_tree(CATALOG, "4 0 R 6 0 R");
             return b.replace(b.rfind("/Root 1 0 R"), 11, "");
         }},
        {"TrailerRootNotACatalog",
         [] {
             std::string b = two_page_tree(CATALOG, "4 0 R 6 0 R");
             return b.replace(b.rfind("/Root 1 0 R"), 11, "/Root 5 0 R");
         }},
        {"TrailerWithGarbage",
         [] {
             std::string b = two_page_tree(CATALOG, "4 0 R 6 0 R");
             std::size_t at = b.rfind(">>\nstartxref");
             return b.insert(at, " junk ) <<< [ ");
         }},

        // The catalog named only by an earlier trailer, or by the first page's trailer of a
        // linearized file; a content stream longer than its /Length, with stale offsets after it.
        {"CatalogInAnEarlierTrailer",
         [] { return test_support::catalog_in_earlier_trailer(false).bytes; }},
        {"CatalogInAnEarlierTrailerBrokenChain",
         [] { return test_support::catalog_in_earlier_trailer(true).bytes; }},
        {"CatalogOnlyInFirstPageTrailer",
         [] { return test_support::catalog_only_in_first_page_trailer().bytes; }},
        {"ContentLongerThanItsLength",
         [] { return test_support::content_longer_than_its_length().bytes; }},
        // Objects numbered past what the file's size could hold, and a content stream whose end
        // keyword is misspelt.
        {"SparseObjectNumbers", [] { return test_support::sparse_object_numbers(false).bytes; }},
        {"SparseObjectNumbersDamagedXref",
         [] { return test_support::sparse_object_numbers(true).bytes; }},
        {"ContentEndMisspelt", [] { return test_support::content_end_misspelt().bytes; }},
        // A static XFA form: its pages and fields are real, and readers without XFA show them.
        {"StaticXfaForm",
         [] { return test_support::xfa_form_bytes(test_support::XfaForm::static_form); }},

    };
}

// The texts of the pages pdftotext shows, one per page; nothing when it cannot read the file.
std::vector<std::string> reader_pages(const fs::path& pdf, int first = 1) {
    auto r = test_support::run_shell("pdftotext -f " + std::to_string(first) + " " + quoted(pdf) +
                                     " - 2>/dev/null");
    std::vector<std::string> pages;
    if (r.exit_status != 0) return pages;
    std::size_t begin = 0;
    for (std::size_t ff; (ff = r.out.find('\f', begin)) != std::string::npos; begin = ff + 1) {
        pages.push_back(r.out.substr(begin, ff - begin));
    }
    return pages;
}

std::string trimmed(const std::string& s) {
    std::size_t begin = s.find_first_not_of(" \n");
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(" \n") + 1 - begin);
}

class ReaderShows : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderShows, TheBundleHoldsEveryPageTheReaderShows) {
    const ReaderCase& c = GetParam();
    TempFolder tmp;
    const fs::path folder = tmp.path() / "case";
    fs::create_directories(folder);
    const fs::path file = folder / "odd.pdf";
    test_support::write_file(file, c.bytes());
    const std::vector<std::string> shown = reader_pages(file);
    common::AUTHOR = "A. Clerk";

    fs::path bundle;
    try {
        bundle = run::build_bundle_for_folder(folder);
    } catch (const common::RunStop& e) {
        EXPECT_TRUE(shown.empty()) << "the reader shows " << shown.size() << " pages: " << e.what();
        return;
    }
    auto check = test_support::run_shell("qpdf --check " + quoted(bundle) + " 2>&1");
    EXPECT_EQ(check.exit_status, 0) << check.out;
    // Index and cover sheet, then the file's pages, each with its stamp.
    const std::vector<std::string> bundled = reader_pages(bundle, 3);
    ASSERT_GE(bundled.size(), shown.size());
    std::size_t next = 0;
    for (const std::string& page : shown) {
        const std::string text = trimmed(page);
        while (next < bundled.size() && bundled[next].find(text) == std::string::npos) ++next;
        ASSERT_LT(next, bundled.size()) << "not in the bundle, in order: " << text;
        ++next;
    }
}

INSTANTIATE_TEST_SUITE_P(Made, ReaderShows, ::testing::ValuesIn(reader_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
