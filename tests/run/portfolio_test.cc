// A portfolio (a PDF whose catalog has /Collection) keeps its documents as embedded files: the
// bundle holds them in its annexure after its own pages, counted, stamped, ranged and linked like
// any other pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/author.h"
#include "common/errors.h"
#include "plan/inputs.h"
#include "platform/pdf/pdf.h"
#include "run/bundle_run.h"
#include "tests/support/portfolio_pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::pages_saying;
using test_support::portfolio_bytes;
using test_support::PORTFOLIO_COVER;
using test_support::TempFolder;

class Portfolio : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = tmp_.path() / "Mails";
        fs::create_directories(folder_);
        common::AUTHOR = "A. Clerk";
    }
    std::string page_text(const fs::path& pdf, int page_1based) {
        auto r = test_support::run_shell("pdftotext -f " + std::to_string(page_1based) + " -l " +
                                         std::to_string(page_1based) + " '" + pdf.string() + "' -");
        EXPECT_EQ(r.exit_status, 0);
        return r.out;
    }

    TempFolder tmp_;
    fs::path folder_;
};

// Without a sort of its own the portfolio's files follow in file-name order, whatever their keys;
// the annexure counts their pages, and everything after it follows on.
TEST_F(Portfolio, EmbeddedDocumentsFollowItsOwnPages) {
    test_support::write_file(folder_ / "a letter.pdf", pages_saying({"Letter"}));
    const std::string mails = portfolio_bytes(
        {{"1", "Zed mail.pdf", pages_saying({"Zed mail page one", "Zed mail page two"})},
         {"2", "alpha mail.pdf", pages_saying({"Alpha mail"})}});
    test_support::write_file(folder_ / "b mails.pdf", mails);
    test_support::write_file(folder_ / "c reply.pdf", pages_saying({"Reply"}));

    const plan::Plan plan = plan::build_entries_from_inputs(folder_);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[1].source_page_count, 4);
    EXPECT_EQ(plan[1].sha256, plan::sha256_file(folder_ / "b mails.pdf"));
    EXPECT_EQ(plan[2].start_page_1based, plan[1].end_page_1based + 1);

    const fs::path bundle = run::build_bundle_for_folder(folder_);
    auto check = test_support::run_shell("qpdf --check '" + bundle.string() + "' 2>&1");
    EXPECT_EQ(check.exit_status, 0) << check.out;
    platform::PdfDocument doc = platform::open_pdf(bundle);
    // Index, A (cover, 1 page), B (cover, own page, 3 embedded pages), C (cover, 1 page).
    ASSERT_EQ(platform::page_count(doc), 1 + 2 + 5 + 2);

    const std::string index = page_text(bundle, 1);
    EXPECT_NE(index.find("pp 4-8"), std::string::npos) << index;
    EXPECT_NE(index.find("pp 9-10"), std::string::npos) << index;
    const std::string cover = page_text(bundle, 4);
    auto layout =
        test_support::run_shell("pdftotext -layout -f 4 -l 4 '" + bundle.string() + "' -");
    const std::size_t at = layout.out.find("Source pages:");
    ASSERT_NE(at, std::string::npos) << layout.out;
    EXPECT_EQ(std::stoi(layout.out.substr(at + 13)), 4) << "the cover sheet's page count";
    EXPECT_NE(cover.find("pp 4-8"), std::string::npos) << cover;
    EXPECT_NE(cover.find(plan[1].sha256), std::string::npos) << cover;
    const std::vector<std::string> expected = {PORTFOLIO_COVER, "Alpha mail", "Zed mail page one",
                                               "Zed mail page two"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int page = 5 + static_cast<int>(i);
        const std::string text = page_text(bundle, page);
        EXPECT_NE(text.find(expected[i]), std::string::npos) << page << ": " << text;
        EXPECT_NE(text.find("Annexure B"), std::string::npos) << page;
        EXPECT_NE(text.find(std::to_string(page)), std::string::npos) << page;
    }
    EXPECT_NE(page_text(bundle, 10).find("Annexure C"), std::string::npos);

    // Links and bookmarks lead to the covers of B and C.
    auto links = platform::read_links(doc, 0);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[1].target_page_0based, 3);
    EXPECT_EQ(links[2].target_page_0based, 8);
    auto outline = platform::read_outline(doc);
    ASSERT_EQ(outline.size(), 4u);
    EXPECT_EQ(outline[3].page_0based, 8);
}

// A document in the portfolio that needs a password gets one way on, not the advice for a file of
// the folder (remove its password and run again) beside the advice for the portfolio's documents.
TEST_F(Portfolio, PasswordProtectedDocumentGetsOneInstruction) {
    test_support::write_file(tmp_.path() / "plain.pdf", pages_saying({"Sealed mail"}));
    auto r = test_support::run_shell("qpdf --encrypt secret owner 256 -- '" +
                                     (tmp_.path() / "plain.pdf").string() + "' '" +
                                     (tmp_.path() / "sealed.pdf").string() + "' 2>&1");
    ASSERT_EQ(r.exit_status, 0) << r.out;
    test_support::write_file(
        folder_ / "mails.pdf",
        portfolio_bytes(
            {{"1", "open mail.pdf", pages_saying({"Open mail"})},
             {"2", "sealed mail.pdf", test_support::read_file(tmp_.path() / "sealed.pdf")}}));
    try {
        plan::build_entries_from_inputs(folder_);
        ADD_FAILURE() << "no message";
    } catch (const common::RunStop& stop) {
        EXPECT_EQ(std::string(stop.what()),
                  "Could not read PDF: " + (folder_ / "mails.pdf").string() +
                      "\nembedded file \"sealed mail.pdf\" needs a password to be opened; save "
                      "it without its password into the folder, and move the portfolio out of "
                      "the folder");
    }
}

}  // namespace
