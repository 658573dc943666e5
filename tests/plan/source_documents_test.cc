// What a portfolio brings into its annexure: its own document, then the PDF documents embedded in
// it in the portfolio's order, portfolios inside it likewise; or the plan stops and names the
// embedded file it cannot take.
#include "plan/source_documents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "plan/inputs.h"
#include "tests/support/portfolio_pdf.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/xfa_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::pages_saying;
using test_support::portfolio_bytes;
using test_support::PORTFOLIO_COVER;
using test_support::TempFolder;

struct OrderCase {
    std::string name;
    std::function<std::string()> bytes;
    std::vector<std::string> pages;  // the text of every page the documents bring, in order
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class SourceDocuments : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SourceDocuments, PagesInTheBundlesOrder) {
    const OrderCase& c = GetParam();
    TempFolder tmp;
    test_support::write_file(tmp.path() / "in.pdf", c.bytes());
    std::vector<platform::PdfDocument> documents =
        plan::open_source_documents(tmp.path() / "in.pdf");
    std::vector<std::string> pages;
    for (const platform::PdfDocument& doc : documents) {
        for (int i = 0; i < platform::page_count(doc); ++i) {
            std::string content = platform::page_content(doc, i);
            std::size_t open = content.find('(');
            pages.push_back(content.substr(open + 1, content.find(')') - open - 1));
        }
    }
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(plan::page_count(documents), static_cast<int>(c.pages.size()));
}

const std::string SORTED_BY_RANK =
    "/View /D /Schema << /Rank << /Subtype /N /N (Rank) >> /Title << /Subtype /S /N (Title) >> "
    ">> ";

INSTANTIATE_TEST_SUITE_P(
    Portfolios, SourceDocuments,
    ::testing::Values(
        OrderCase{"OrdinaryPdf",
                  [] {
                      return pages_saying({"One", "Two"});
                  },
                  {"One", "Two"}},
        // Attachments of a document that is not a portfolio are not documents of the bundle.
        OrderCase{"AttachmentsOfAnOrdinaryPdf",
                  [] {
                      return portfolio_bytes({{"1", "attached.pdf", pages_saying({"Attached"})}},
                                             std::nullopt);
                  },
                  {PORTFOLIO_COVER}},
        // File names, in any case, whatever the keys.
        OrderCase{"FileNameOrder",
                  [] {
                      return portfolio_bytes({{"1", "Zed.pdf", pages_saying({"Zed 1", "Zed 2"})},
                                              {"2", "alpha.pdf", pages_saying({"Alpha"})},
                                              {"3", "beta.pdf", pages_saying({"Beta"})}});
                  },
                  {PORTFOLIO_COVER, "Alpha", "Beta", "Zed 1", "Zed 2"}},
        OrderCase{"SortDescendingByNumber",
                  [] {
                      return portfolio_bytes({{"a", "a.pdf", pages_saying({"Rank 1"}), "/Rank 1"},
                                              {"b", "b.pdf", pages_saying({"Rank 3"}), "/Rank 3"},
                                              {"c", "c.pdf", pages_saying({"Rank 2"}), "/Rank 2"}},
                                             SORTED_BY_RANK + "/Sort << /S /Rank /A false >>");
                  },
                  {PORTFOLIO_COVER, "Rank 3", "Rank 2", "Rank 1"}},
        // Two keys, the second breaking the first's ties; a file without a value comes last.
        OrderCase{"SortByTwoFieldsAndMissingValues",
                  [] {
                      return portfolio_bytes(
                          {{"a", "a.pdf", pages_saying({"No rank"}), "/Title (m)"},
                           {"b", "b.pdf", pages_saying({"1 z"}), "/Rank 1 /Title (z)"},
                           {"c", "c.pdf", pages_saying({"1 b"}),
                            "/Rank 1 /Title << /D (b) /P (x) >>"},
                           {"d", "d.pdf", pages_saying({"0 y"}), "/Rank 0 /Title (y)"}},
                          SORTED_BY_RANK + "/Sort << /S [/Rank /Title] /A [true true] >>");
                  },
                  {PORTFOLIO_COVER, "0 y", "1 b", "1 z", "No rank"}},
        OrderCase{"SortByFileName",
                  [] {
                      return portfolio_bytes({{"a", "b.pdf", pages_saying({"B"})},
                                              {"b", "a.pdf", pages_saying({"A"})}},
                                             "/Schema << /Name << /Subtype /F >> >> "
                                             "/Sort << /S /Name /A false >>");
                  },
                  {PORTFOLIO_COVER, "B", "A"}},
        // A portfolio inside a portfolio brings its documents right after its own page.
        OrderCase{"PortfolioInsideAPortfolio",
                  [] {
                      std::string inner =
                          portfolio_bytes({{"1", "inner mail.pdf", pages_saying({"Inner mail"})}});
                      return portfolio_bytes({{"1", "a.pdf", pages_saying({"A"})},
                                              {"2", "b inner.pdf", inner},
                                              {"3", "c.pdf", pages_saying({"C"})}});
                  },
                  {PORTFOLIO_COVER, "A", PORTFOLIO_COVER, "Inner mail", "C"}}),
    [](const auto& info) { return info.param.name; });

struct RefusedCase {
    std::string name;
    std::function<std::string()> bytes;
    std::string reason;  // the message's second line
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedPortfolio : public ::testing::TestWithParam<RefusedCase> {};

// A file the bundle cannot take in stops the run while the plan is made, before anything is
// written, naming the portfolio and the file: nothing is left out without a word.
TEST_P(RefusedPortfolio, TheMessageNamesTheEmbeddedFile) {
    const RefusedCase& c = GetParam();
    TempFolder tmp;
    test_support::write_file(tmp.path() / "mails.pdf", c.bytes());
    try {
        plan::build_entries_from_inputs(tmp.path());
        ADD_FAILURE() << "no message";
    } catch (const common::RunStop& stop) {
        EXPECT_EQ(std::string(stop.what()),
                  "Could not read PDF: " + (tmp.path() / "mails.pdf").string() + "\n" + c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedPortfolio,
    ::testing::Values(
        RefusedCase{"NotAPdf",
                    [] {
                        return portfolio_bytes({{"1", "mail.pdf", pages_saying({"Mail"})},
                                                {"2", "budget.xlsx", "PK\x03\x04 not a PDF"}});
                    },
                    "embedded file \"budget.xlsx\" is not a PDF document; save it as PDF into "
                    "the folder"},
        RefusedCase{"Damaged",
                    [] {
                        return portfolio_bytes({{"1", "cut.pdf", "%PDF-1.7\n1 0 obj << /Ty"}});
                    },
                    "embedded file \"cut.pdf\" cannot be read as a PDF document (unable to find "
                    "trailer dictionary while recovering damaged file); save it as PDF into the "
                    "folder"},
        RefusedCase{"NotAPdfInsideAnInnerPortfolio",
                    [] {
                        return portfolio_bytes(
                            {{"1", "inner.pdf", portfolio_bytes({{"1", "notes.txt", "text"}})}});
                    },
                    "embedded file \"notes.txt\" (in \"inner.pdf\") is not a PDF document; save "
                    "it as PDF into the folder"},
        RefusedCase{"DynamicXfaForm",
                    [] {
                        return portfolio_bytes(
                            {{"1", "claim.pdf",
                              test_support::xfa_form_bytes(test_support::XfaForm::dynamic)}});
                    },
                    "embedded file \"claim.pdf\" is a form that only some PDF viewers can show "
                    "(a dynamic XFA form); open it in a viewer that shows the form (Adobe Acrobat "
                    "Reader) and print it to PDF into the folder"},
        RefusedCase{"Empty",
                    [] {
                        return portfolio_bytes({{"1", "nothing.pdf", ""}});
                    },
                    "embedded file \"nothing.pdf\" is empty; save it as PDF into the folder"},
        RefusedCase{"MoreDocumentsThanTheBound",
                    [] {
                        std::vector<test_support::EmbeddedFileSpec> files;
                        const std::string mail = pages_saying({"Mail"});
                        for (std::size_t i = 0; i <= plan::MAX_EMBEDDED_DOCUMENTS; ++i) {
                            char key[16];
                            std::snprintf(key, sizeof key, "%05zu", i);
                            files.push_back({key, std::string(key) + ".pdf", mail});
                        }
                        return portfolio_bytes(files);
                    },
                    "the portfolio holds more than 10000 documents"}),
    [](const auto& info) { return info.param.name; });

// A little compressed data can decode to far more than the embedded files are allowed in all.
TEST(EmbeddedFiles, DecodingStopsAtTheBound) {
    const std::string bytes =
        portfolio_bytes({{"1", "a.pdf", pages_saying({"A"})},
                         {"2", "bomb.pdf", test_support::flate_bytes_of_repeated(' ', 2 << 20), "",
                          "/Filter /FlateDecode"}});
    platform::PdfDocument doc = platform::open_pdf_from_memory(bytes, "portfolio");
    EXPECT_EQ(platform::embedded_files(doc, 3 << 20).size(), 2u);
    try {
        platform::embedded_files(doc, 1 << 20);
        ADD_FAILURE() << "decoded past the bound";
    } catch (const platform::PdfError& e) {
        EXPECT_EQ(std::string(e.what()), "the files embedded in it come to more than 1 MiB");
    }
}

}  // namespace
