// The inputs are opened and checked on worker threads: the bundle must not depend on how many.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/author.h"
#include "run/bundle_run.h"
#include "tests/support/portfolio_pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::pages_saying;
using test_support::TempFolder;

// The bundle's bytes with its file identifiers, new in every write, made zeros.
std::string bundle_bytes_without_ids(const fs::path& bundle) {
    static const std::regex id(R"(/ID ?\[ ?<[0-9a-fA-F]*> ?<[0-9a-fA-F]*> ?\])");
    std::string bytes = test_support::read_file(bundle);
    std::string out;
    auto last = bytes.cbegin();
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), id), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        std::string masked = it->str();
        for (char& c : masked) {
            if (std::isxdigit(static_cast<unsigned char>(c))) c = '0';
        }
        out += masked;
        last = (*it)[0].second;
    }
    out.append(last, bytes.cend());
    return out;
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
        const std::string bytes =
            bundle_bytes_without_ids(run::build_bundle_for_folder(folder, options));
        if (threads == 1) {
            one_thread = bytes;
        } else {
            EXPECT_TRUE(bytes == one_thread) << "the bundle differs from the one of one thread";
        }
    }
}

}  // namespace
