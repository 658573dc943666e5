// Runs that do not meet a quiet folder, as on a desktop: another run on the same folder, a run on
// the tool's own Bundle folder, an input saved again while the bundle is made, an old bundle that
// another program keeps from being replaced. In process, on Linux and in the Windows suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "common/author.h"
#include "common/errors.h"
#include "common/work_files.h"
#include "platform/os/os.h"
#include "platform/pdf/pdf.h"
#include "run/bundle_run.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using test_support::TempFolder;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(platform::utf8_from_path(entry.path().filename()));
    }
    return names;
}

int pages_of(const fs::path& pdf) { return platform::page_count(platform::open_pdf(pdf)); }

// Keeps a file from being replaced while it lives: on Windows as a viewer does, holding it open
// without letting others delete it; on Linux by marking it unchangeable (which needs root).
class HeldFile {
  public:
    explicit HeldFile(const fs::path& path) : path_(path) {
#ifdef _WIN32
        handle_ = CreateFileW(platform::system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
        held_ = handle_ != INVALID_HANDLE_VALUE;
#else
        held_ = set_unchangeable(true);
#endif
    }
    ~HeldFile() { let_go(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool held() const { return held_; }
    void let_go() {
        if (!held_) return;
#ifdef _WIN32
        CloseHandle(handle_);
#else
        set_unchangeable(false);
#endif
        held_ = false;
    }

  private:
#ifndef _WIN32
    bool set_unchangeable(bool on) {
        int fd = open(path_.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
#else
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
    fs::path path_;
    bool held_ = false;
};

// A folder "case" of two inputs whose bundle was made once.
class DesktopRun : public ::testing::Test {
  protected:
    void SetUp() override {
        common::AUTHOR = "A. Clerk";
        fs::create_directories(folder_);
        test_support::write_simple_pdf(folder_ / "a letter.pdf", {.page_count = 2});
        test_support::write_simple_pdf(folder_ / "b contract.pdf", {.page_count = 3});
        ASSERT_EQ(run::build_bundle_for_folder(folder_), bundle());
        earlier_bundle_ = test_support::read_file(bundle());
    }
    fs::path bundle_dir() const { return folder_ / "Bundle"; }
    fs::path bundle() const { return bundle_dir() / "case.pdf"; }
    fs::path lock_path() const { return bundle_dir() / common::LOCK_NAME; }

    // What a run that did not finish must leave: the earlier bundle alone in the Bundle folder.
    void expect_earlier_bundle_alone() {
        EXPECT_EQ(names_in(bundle_dir()), std::set<std::string>{"case.pdf"});
        EXPECT_TRUE(test_support::read_file(bundle()) == earlier_bundle_)
            << "the earlier bundle was changed";
    }

    TempFolder tmp_;
    fs::path folder_ = tmp_.path() / "case";
    std::string earlier_bundle_;
};

// --- another run on the same folder ----------------------------------------------------------

TEST_F(DesktopRun, SecondRunStopsAtOnceWhileAnotherHoldsTheFolder) {
    platform::FileLock other_run(lock_path());
    ASSERT_TRUE(other_run.taken());
    // A document added since the other run started: this run must not make an older bundle.
    test_support::write_simple_pdf(folder_ / "c added.pdf", {});
    std::vector<std::string> stages;
    run::RunOptions options;
    options.stage_started = [&](const std::string& stage, int) { stages.push_back(stage); };
    try {
        run::build_bundle_for_folder(folder_, options);
        ADD_FAILURE() << "the second run went on";
    } catch (const common::RunStop& stop) {
        EXPECT_EQ(std::string(stop.what()),
                  "Another run is making the bundle of this folder: " +
                      platform::utf8_from_path(folder_) +
                      "\nWait until it has finished; run again afterwards if you added or changed "
                      "documents since it started.");
    }
    EXPECT_EQ(stages, std::vector<std::string>{}) << "a stage ran";
    EXPECT_EQ(names_in(bundle_dir()), (std::set<std::string>{"case.pdf", common::LOCK_NAME.data()}));
    EXPECT_TRUE(test_support::read_file(bundle()) == earlier_bundle_);
}

// Temporary files that killed runs left in the Bundle folder, each up to the bundle's size, go
// with the next run once it holds the lock; a file of the user's that only looks like one stays.
TEST_F(DesktopRun, TemporaryFilesOfKilledRunsGoWithTheNextRun) {
    const std::vector<std::string> left = {
        ".case.pdf.tmp-4242-123456", ".merged_output.pdf.tmp-17-9",
        ".merged_numbered.pdf.tmp-17-99", ".INDEXY.pdf.tmp-17-5",
        // The assembled bundle's own temporary file, made beside the bundle's.
        "..case.pdf.tmp-4242-123456.tmp-4242-77"};
    const std::vector<std::string> kept = {".case.pdf.tmp-notes", "case.pdf.tmp-1-2",
                                           ".other.pdf.tmp-1-2", "my.tmp-1-2"};
    for (const std::string& name : left) test_support::write_file(bundle_dir() / name, "half");
    for (const std::string& name : kept) test_support::write_file(bundle_dir() / name, "mine");
    run::build_bundle_for_folder(folder_);
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert("case.pdf");
    EXPECT_EQ(names_in(bundle_dir()), expected);
}

TEST_F(DesktopRun, LockIsLetGoAndRemovedHoweverTheRunEnds) {
    struct Ending {
        std::string name;
        std::function<void(const std::string& stage)> at_stage_end;
    };
    const std::vector<Ending> endings = {
        {"finished", [](const std::string&) {}},
        {"failed in the merge",
         [](const std::string& stage) {
             if (stage == "merge") throw std::runtime_error("stopped");
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        run::RunOptions options;
        options.stage_finished = ending.at_stage_end;
        try {
            run::build_bundle_for_folder(folder_, options);
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(platform::entry_exists(lock_path())) << "the lock file stayed";
        platform::FileLock next(lock_path());
        EXPECT_TRUE(next.taken()) << "the lock was not let go";
    }
}

// --- the tool's own Bundle folder ------------------------------------------------------------

struct BundleFolderCase {
    std::string name;
    // Prepares the folder to run on, under tmp, and returns it.
    std::function<fs::path(const fs::path& tmp)> prepare;
    bool refused;
};

class BundleFolderAsInput : public ::testing::TestWithParam<BundleFolderCase> {};

const std::vector<BundleFolderCase> BUNDLE_FOLDER_CASES = {
    {"TheToolsOwnAfterARun",
     [](const fs::path& tmp) {
         test_support::write_simple_pdf(tmp / "case" / "a.pdf", {});
         run::build_bundle_for_folder(tmp / "case");
         return tmp / "case" / "Bundle";
     },
     true},
    {"TheToolsOwnWhileARunMakesIt",
     [](const fs::path& tmp) {
         fs::create_directories(tmp / "case" / "Bundle");
         test_support::write_simple_pdf(tmp / "case" / "Bundle" / "merged_output.pdf", {});
         test_support::write_file(tmp / "case" / "Bundle" / common::LOCK_NAME, "");
         return tmp / "case" / "Bundle";
     },
     true},
    {"AFolderOfOnesOwnCalledBundle",
     [](const fs::path& tmp) {
         fs::create_directories(tmp / "Bundle");
         test_support::write_simple_pdf(tmp / "Bundle" / "a.pdf", {});
         return tmp / "Bundle";
     },
     false},
    {"AFolderOfOnesOwnCalledBundleRunAgain",
     [](const fs::path& tmp) {
         fs::create_directories(tmp / "Bundle");
         test_support::write_simple_pdf(tmp / "Bundle" / "a.pdf", {});
         run::build_bundle_for_folder(tmp / "Bundle");
         return tmp / "Bundle";
     },
     false},
    {"AFolderCalledBundleInsideACaseWithoutItsBundle",
     [](const fs::path& tmp) {
         fs::create_directories(tmp / "case" / "Bundle");
         test_support::write_simple_pdf(tmp / "case" / "Bundle" / "a.pdf", {});
         return tmp / "case" / "Bundle";
     },
     false},
};

TEST_P(BundleFolderAsInput, IsRefusedOnlyWhenItIsTheTools) {
    const BundleFolderCase& c = GetParam();
    TempFolder tmp;
    common::AUTHOR = "A. Clerk";
    fs::create_directories(tmp.path() / "case");
    const fs::path folder = c.prepare(tmp.path());
    const std::set<std::string> before = names_in(folder);
    try {
        fs::path bundle = run::build_bundle_for_folder(folder);
        EXPECT_FALSE(c.refused) << "a bundle of the bundle was made";
        EXPECT_EQ(bundle, folder / "Bundle" / "Bundle.pdf");
        EXPECT_EQ(pages_of(bundle), 3) << "index, cover sheet, page";
        EXPECT_FALSE(fs::exists(folder / "Bundle" / "Bundle")) << "a bundle of the bundle";
    } catch (const common::RunStop& stop) {
        EXPECT_TRUE(c.refused) << stop.what();
        EXPECT_EQ(std::string(stop.what()),
                  "This is the folder the tool saves its bundle in: " +
                      platform::utf8_from_path(folder) + "\nRun it on the folder above instead: " +
                      platform::utf8_from_path(folder.parent_path()));
        EXPECT_EQ(names_in(folder), before) << "something was made in it";
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, BundleFolderAsInput, ::testing::ValuesIn(BUNDLE_FOLDER_CASES),
                         [](const auto& info) { return info.param.name; });

// --- an input saved again while the bundle is made -------------------------------------------

// The pages of an input are read when the merged document is written, after its digest was taken
// and checked: a file saved again in between, at the same size, would be bundled under a digest
// not its own.
TEST_F(DesktopRun, InputSavedAgainAtTheSameSizeDuringTheMergeStopsTheRun) {
    const fs::path input = folder_ / "a letter.pdf";
    const std::string original = test_support::read_file(input);
    std::string rewritten = original;
    const std::size_t at = rewritten.find("(Page 1)");
    ASSERT_NE(at, std::string::npos);
    rewritten.replace(at, 8, "(Page X)");
    bool saved_again = false;
    run::RunOptions options;
    options.stage_progress = [&](const std::string& stage, int) {
        if (stage != "merge" || saved_again) return;
        // Written over in place, as an editor saving over the file does.
        std::fstream file(platform::system_path(input), std::ios::in | std::ios::out |
                                                            std::ios::binary);
        file.seekp(0);
        file.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
        saved_again = true;
    };
    try {
        run::build_bundle_for_folder(folder_, options);
        ADD_FAILURE() << "the run bundled a file under a digest not its own";
    } catch (const common::RunStop& stop) {
        ADD_FAILURE() << stop.what();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "\"" + platform::utf8_from_path(input) +
                      "\" changed while the bundle was being made (a program saved or replaced "
                      "it); wait until nothing is working on the documents, then run again");
    }
    ASSERT_TRUE(saved_again);
    EXPECT_EQ(test_support::read_file(input).size(), original.size());
    EXPECT_TRUE(test_support::read_file(bundle()) == earlier_bundle_);
    EXPECT_FALSE(platform::entry_exists(lock_path()));
}

// --- an old bundle that cannot be replaced ---------------------------------------------------

struct HeldBundleCase {
    std::string name;
    // Whether the person, asked, closes the program that holds the bundle and tries again.
    bool closes_it_and_tries_again;
};

class HeldBundle : public DesktopRun, public ::testing::WithParamInterface<HeldBundleCase> {};

TEST_P(HeldBundle, IsReportedPlainlyAndTheFinishedBundleWaitsForATry) {
    // A third document, so that the new bundle differs from the old one.
    test_support::write_simple_pdf(folder_ / "c added.pdf", {.page_count = 4});
    HeldFile viewer(bundle());
    if (!viewer.held()) GTEST_SKIP() << "the bundle cannot be held here (Linux needs root)";
    std::vector<std::string> reports;
    run::RunOptions options;
    options.try_again = [&](const std::string& report) {
        reports.push_back(report);
        // Only once: the person either closes it and tries again, or gives up.
        if (!GetParam().closes_it_and_tries_again || reports.size() > 1) return false;
        viewer.let_go();
        return true;
    };
    std::string failure;
    try {
        EXPECT_EQ(run::build_bundle_for_folder(folder_, options), bundle());
    } catch (const std::runtime_error& e) {
        failure = e.what();
    }
    viewer.let_go();

    ASSERT_EQ(reports.size(), 1u);
    const std::string& report = reports[0];
#ifdef _WIN32
    const std::string why = "another program has that file open (a PDF viewer, perhaps); close it "
                            "there, then run again";
#else
    const std::string why = "you may not change or replace that file; delete it, or ask whoever "
                            "looks after the folder, then run again";
#endif
    EXPECT_EQ(report, "the new bundle could not take the place of \"" +
                          platform::utf8_from_path(bundle()) + "\": " + why);
    EXPECT_FALSE(platform::entry_exists(lock_path()));
    if (GetParam().closes_it_and_tries_again) {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(names_in(bundle_dir()), std::set<std::string>{"case.pdf"});
        EXPECT_EQ(pages_of(bundle()), 1 + 3 + 4 + 5) << "index, covers and pages";
    } else {
        EXPECT_EQ(failure, report);
        expect_earlier_bundle_alone();
    }
}

INSTANTIATE_TEST_SUITE_P(Viewer, HeldBundle,
                         ::testing::Values(HeldBundleCase{"ClosedAndTriedAgain", true},
                                           HeldBundleCase{"KeptOpen", false}),
                         [](const auto& info) { return info.param.name; });

#ifdef _WIN32
// --- names as written ------------------------------------------------------------------------

// Win32 drops dots and spaces at the end of a name when it makes a path full: "Case. " would be
// looked up as "Case", a sibling's name.
TEST(NamesAsWritten, FolderEndingInDotsOrSpacesIsBundledNotItsSibling) {
    common::AUTHOR = "A. Clerk";
    for (const std::wstring name : {L"Case. ", L"Case.", L"Case  ", L"Case.. . "}) {
        SCOPED_TRACE(platform::utf8_from_path(name));
        TempFolder tmp;
        const fs::path sibling = tmp.path() / L"Case";
        fs::create_directories(sibling);
        test_support::write_simple_pdf(sibling / L"sibling.pdf", {});
        // Made through the extended-length form, the only one that keeps such a name.
        const fs::path folder = tmp.path() / name;
        ASSERT_TRUE(platform::make_folder(folder));
        for (const wchar_t* input : {L"a.pdf", L"b.pdf"}) {
            std::ofstream out(platform::system_path(folder / input), std::ios::binary);
            out << test_support::simple_pdf_bytes({.page_count = 2});
        }
        const fs::path bundle = run::build_bundle_for_folder(folder);
        EXPECT_EQ(bundle, folder / L"Bundle" / (name + L".pdf"));
        EXPECT_EQ(pages_of(bundle), 1 + 3 + 3);
        EXPECT_FALSE(fs::exists(sibling / L"Bundle")) << "the sibling was bundled";
        platform::remove_file(bundle);
        RemoveDirectoryW(platform::system_path(folder / L"Bundle").c_str());
        for (const wchar_t* input : {L"a.pdf", L"b.pdf"}) platform::remove_file(folder / input);
        RemoveDirectoryW(platform::system_path(folder).c_str());
    }
}
#endif

}  // namespace
