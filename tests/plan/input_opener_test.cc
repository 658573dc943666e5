// The inputs opened on worker threads, taken by the plan in its order.
#include "plan/input_opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "plan/inputs.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/xfa_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

std::string run_stop_message(const fs::path& folder, unsigned threads) {
    try {
        plan::build_entries_from_inputs(folder, nullptr, threads);
    } catch (const common::RunStop& e) {
        return e.what();
    }
    return "";
}

// A file that starts like a PDF and holds megabytes of nothing: the library searches all of it
// for objects before it gives up, well after the small forms after it have failed.
std::string slow_to_fail() {
    std::string bytes = "%PDF-1.7\n";
    for (int i = 0; i < 200000; ++i) {
        bytes += "% nothing here at all, line " + std::to_string(i) + "\n";
    }
    return bytes;
}

class SeveralUnreadable : public testing::TestWithParam<unsigned> {};

// Whichever fails first on its thread, the message is the one for the first unreadable input in
// plan order, once, as with one thread.
TEST_P(SeveralUnreadable, FirstInPlanOrderIsReported) {
    TempFolder folder;
    test_support::write_simple_pdf(folder.path() / "a good.pdf", {.page_count = 2});
    const fs::path first_bad = folder.path() / "b slow to fail.pdf";
    test_support::write_file(first_bad, slow_to_fail());
    // Unreadable for another reason, with another message.
    for (char c = 'c'; c <= 'k'; ++c) {
        test_support::write_file(folder.path() / (std::string(1, c) + " form.pdf"),
                                 test_support::xfa_form_bytes(test_support::XfaForm::dynamic));
    }
    const std::string message = run_stop_message(folder.path(), GetParam());
    EXPECT_EQ(message, run_stop_message(folder.path(), 1));
    const std::string head = "Could not read PDF: " + first_bad.string() + "\n";
    EXPECT_EQ(message.substr(0, head.size()), head) << message;
    EXPECT_NE(message.find("it may be damaged or cut short"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Threads, SeveralUnreadable, testing::Values(1u, 3u, 16u),
                         [](const auto& info) { return std::to_string(info.param); });

// What each input gave is its own, whichever thread opened it: pages and facts in plan order.
TEST(InputOpener, EachInputTakenInOrderWithItsOwnPagesAndFacts) {
    TempFolder folder;
    std::vector<fs::path> paths;
    for (int i = 0; i < 20; ++i) {
        paths.push_back(folder.path() / ("in" + std::to_string(i) + ".pdf"));
        test_support::write_simple_pdf(
            paths.back(),
            {.page_count = 1 + i % 7, .info_entries = "/Title (Title " + std::to_string(i) + ")"});
    }
    plan::InputOpener opener(paths, 4);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        plan::OpenedInput input = opener.take(i);
        EXPECT_EQ(input.pages, 1 + static_cast<int>(i) % 7) << i;
        EXPECT_EQ(input.meta.file_name, paths[i].filename().string()) << i;
        EXPECT_EQ(input.meta.pdf_title, "Title " + std::to_string(i));
        ASSERT_EQ(input.documents.size(), 1u);
        EXPECT_EQ(platform::page_count(input.documents.front()), input.pages);
    }
}

// The plan stops at the first input it cannot read; the opener, let go with inputs not taken and
// others being opened, waits for its threads and ends.
TEST(InputOpener, LetGoBeforeAllAreTaken) {
    TempFolder folder;
    std::vector<fs::path> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(folder.path() / ("in" + std::to_string(i) + ".pdf"));
        test_support::write_simple_pdf(paths.back(), {.page_count = 3});
    }
    plan::InputOpener opener(paths, 8);
    EXPECT_EQ(opener.take(0).pages, 3);
}

}  // namespace
