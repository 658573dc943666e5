// The bundle, and the work files written on the way, are the same byte for byte whatever the
// number of worker threads opening the inputs and drawing the cover sheets and page numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/author.h"
#include "common/work_files.h"
#include "run/bundle_run.h"
#include "tests/support/portfolio_pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::pages_saying;
using test_support::TempFolder;

struct Written {
    std::string merged, numbered, bundle;
};

Written bundle_on_threads(const fs::path& folder, unsigned threads) {
    const fs::path bundle_dir = folder / common::BUNDLE_FOLDER_NAME;
    Written written;
    run::RunOptions options;
    options.threads = threads;
    options.stage_finished = [&](const std::string& stage) {
        if (stage == "merge") {
            written.merged = test_support::without_ids(
                test_support::read_file(bundle_dir / common::OUTPUT_NAME));
        } else if (stage == "stamp") {
            written.numbered = test_support::without_ids(
                test_support::read_file(bundle_dir / common::NUMBERED_NAME));
        }
    };
    written.bundle = test_support::without_ids(
        test_support::read_file(run::build_bundle_for_folder(folder, options)));
    return written;
}

TEST(ThreadCount, SameBytesOnOneThreeAndManyThreads) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Case";
    fs::create_directories(folder);
    common::AUTHOR = "A. Clerk";
    // Names in many scripts, so that the cover sheets draw glyphs of every face, each sheet some
    // of its own; and one long document, whose stamps are drawn in several batches.
    const std::vector<std::string> titles = {
        "Letter of demand",
        "\u5408\u540C\u534F\u8BAE\u4E66",
        "\u05D7\u05D5\u05D6\u05D4 \u05E9\u05DB\u05D9\u05E8\u05D5\u05EA",
        "\u03A3\u03CD\u03BC\u03B2\u03B1\u03C3\u03B7 "
        "\u03BC\u03AF\u03C3\u03B8\u03C9\u03C3\u03B7\u03C2",
        "\u0905\u0928\u0941\u092C\u0902\u0927 \u092A\u0924\u094D\u0930",
        "\u0639\u0642\u062F \u0627\u0644\u0625\u064A\u062C\u0627\u0631",
        "\u0414\u043E\u0433\u043E\u0432\u043E\u0440 \u0430\u0440\u0435\u043D\u0434\u044B",
        "\u8CC3\u8CB8\u501F\u5951\u7D04\u66F8",
        "\uC784\uB300\uCC28 \uACC4\uC57D\uC11C",
        "Founding affidavit",
        "\u79DF\u8D41\u5408\u540C\u9644\u4EF6",
        "\u00C9tat des lieux sign\u00E9",
    };
    for (std::size_t i = 0; i < titles.size(); ++i) {
        test_support::SimplePdf shape;
        shape.page_count = i == 3 ? 600 : 2;
        const std::string prefix = (i < 9 ? "0" : "") + std::to_string(i + 1) + " ";
        test_support::write_simple_pdf(folder / fs::u8path(prefix + titles[i] + ".pdf"), shape);
    }

    const Written one = bundle_on_threads(folder, 1);
    for (unsigned threads : {3u, 16u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Written many = bundle_on_threads(folder, threads);
        // Not EXPECT_EQ: a difference would print megabytes.
        EXPECT_TRUE(many.merged == one.merged);
        EXPECT_TRUE(many.numbered == one.numbered);
        EXPECT_TRUE(many.bundle == one.bundle);
    }
    EXPECT_FALSE(one.bundle.empty());
}

// Inputs of different sizes, so that they are ready out of plan order, with a portfolio among
// them whose embedded documents follow its own pages.
TEST(WorkerThreads, BundleIsTheSameWhateverTheNumberOfThreads) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Smith v Jones";
    fs::create_directories(folder);
    common::AUTHOR = "A. Clerk";
    for (int i = 0; i < 14; ++i) {
        std::vector<std::string> texts;
        for (int p = 0; p < 1 + (i * 7) % 12; ++p) {
            texts.push_back("Document " + std::to_string(i) + " page " + std::to_string(p + 1));
        }
        const std::string name = std::string(1, static_cast<char>('a' + i)) + " document.pdf";
        test_support::write_file(folder / name, pages_saying(texts));
    }
    test_support::write_file(
        folder / "g mails.pdf",
        test_support::portfolio_bytes(
            {{"1", "first mail.pdf", pages_saying({"First mail", "First mail, page two"})},
             {"2", "second mail.pdf", pages_saying({"Second mail"})}}));

    std::string one_thread;
    for (unsigned threads : {1u, 3u, 32u}) {
        SCOPED_TRACE("threads: " + std::to_string(threads));
        run::RunOptions options;
        options.threads = threads;
        const std::string bytes = test_support::without_ids(
            test_support::read_file(run::build_bundle_for_folder(folder, options)));
        if (threads == 1) {
            one_thread = bytes;
        } else {
            EXPECT_TRUE(bytes == one_thread) << "the bundle differs from the one of one thread";
        }
    }
}

}  // namespace
