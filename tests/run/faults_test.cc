// Faults during a run, after one run on the same folder has succeeded: an output cut off by a
// file-size limit, a "Bundle" entry or a work-file path of the wrong kind, an input that changes
// between the plan and the merge. Each ends with an error report and a non-zero status (in process:
// an exception), prints no "Wrote: " line, leaves the earlier bundle file as it was and never
// changes an input.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/author.h"
#include "run/bundle_run.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProcessLimits;
using test_support::ProcessResult;
using test_support::TempFolder;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The inputs: the files directly in the folder, less a "Bundle" entry.
std::map<fs::path, std::string> file_bytes_in(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != "Bundle") {
            files[entry.path()] = test_support::read_file(entry.path());
        }
    }
    return files;
}

// Temporary files that a failed write should have taken away with it.
std::vector<std::string> hidden_files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
    }
    return names;
}

// A folder "case" of two inputs, run once successfully, whose inputs and bundle are remembered.
class AfterAGoodRun : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder_);
        test_support::write_simple_pdf(folder_ / "a letter.pdf",
                                       {.info_entries = "/Title (The letter)"});
        test_support::write_simple_pdf(folder_ / "b contract.pdf", {.page_count = 3});
        ProcessResult first = run({});
        ASSERT_EQ(first.exit_status, 0) << first.err;
        inputs_ = file_bytes_in(folder_);
        earlier_bundle_ = test_support::read_file(bundle());
        fs::remove(tmp_.path() / "xdg-open.log");
    }

    ProcessResult run(const ProcessLimits& limits) {
        ProcessLimits bounded = limits;
        bounded.timeout_seconds = 120;
        return test_support::run_process(test_support::tool_executable(), {"case"}, tmp_.path(), {},
                                         bounded);
    }
    fs::path bundle() const { return folder_ / "Bundle" / "case.pdf"; }

    // What every fault must leave: the inputs, the earlier bundle where one can still exist, no
    // half-written temporary file, and nothing opened.
    void expect_nothing_lost(bool earlier_bundle_can_exist = true) {
        EXPECT_TRUE(file_bytes_in(folder_) == inputs_) << "an input was changed";
        if (earlier_bundle_can_exist) {
            ASSERT_TRUE(fs::is_regular_file(bundle()));
            EXPECT_TRUE(test_support::read_file(bundle()) == earlier_bundle_)
                << "the earlier bundle was changed";
        }
        if (fs::is_directory(folder_ / "Bundle")) {
            EXPECT_EQ(hidden_files_in(folder_ / "Bundle"), std::vector<std::string>{});
        }
        EXPECT_FALSE(fs::exists(tmp_.path() / "xdg-open.log")) << "something was opened";
    }

    // The work files a failed run left: in the order the stages write them, each one whole (read
    // back clean by a second reader), with the pages the good run's bundle showed less its index
    // page; none of them linearized (only the bundle is). Returns their names.
    std::vector<std::string> expect_whole_work_files() {
        std::vector<std::string> left;
        for (const char* name : {"merged_output.pdf", "merged_numbered.pdf", "INDEXY.pdf",
                                 "merged_output_small.pdf"}) {
            const fs::path file = folder_ / "Bundle" / name;
            if (!fs::exists(file)) continue;
            SCOPED_TRACE(name);
            left.push_back(name);
            auto check = test_support::run_shell("qpdf --check " + quoted(file) + " 2>&1");
            EXPECT_EQ(check.exit_status, 0) << check.out;
            auto pages = test_support::run_shell("qpdf --show-npages " + quoted(file));
            EXPECT_EQ(pages.out, std::string(name) == "INDEXY.pdf" ? "1\n" : "6\n");
            auto linearized =
                test_support::run_shell("qpdf --check-linearization " + quoted(file) + " 2>&1");
            EXPECT_EQ(linearized.out.find("no linearization errors"), std::string::npos)
                << linearized.out;
        }
        return left;
    }

    void expect_failure_report(const ProcessResult& r, const std::string& reported) {
        ASSERT_FALSE(r.timed_out);
        EXPECT_NE(r.exit_status, 0);
        EXPECT_LT(r.exit_status, 128) << "ended by a signal: " << r.err;
        EXPECT_EQ(r.out, "") << "a Wrote: line after a failure";
        EXPECT_NE(r.err.find(reported), std::string::npos) << r.err;
    }

    TempFolder tmp_;
    fs::path folder_ = tmp_.path() / "case";
    std::map<fs::path, std::string> inputs_;
    std::string earlier_bundle_;
};

// --- The tool under a file-size limit ------------------------------------------------------------

// Every stage writes a file of its own; limits from a fraction of the bundle's size to well above
// it (the work files, written without object streams, are larger than the bundle) cut off each
// stage's output in turn, the last ones none. A run either fails with the reason, or succeeds with
// a whole bundle.
TEST_F(AfterAGoodRun, OutputCutOffByAFileSizeLimitIsReportedAtEveryStage) {
    const auto bundle_size = static_cast<unsigned long long>(earlier_bundle_.size());
    int failed = 0, succeeded = 0;
    std::set<std::size_t> left_counts;  // how many work files the failed runs left
    for (int percent = 5; percent <= 300; percent += 5) {
        const unsigned long long limit = bundle_size * percent / 100;
        SCOPED_TRACE("file-size limit " + std::to_string(limit) + " bytes");
        ProcessResult r = run({.file_size_bytes = limit});
        if (r.exit_status == 0) {
            ++succeeded;
            EXPECT_EQ(r.out, "Wrote: " + bundle().string() + "\n");
            auto check = test_support::run_shell("qpdf --check " + quoted(bundle()) + " 2>&1");
            EXPECT_EQ(check.exit_status, 0) << check.out;
            auto pages = test_support::run_shell("qpdf --show-npages " + quoted(bundle()));
            EXPECT_EQ(pages.out, "7\n");
            EXPECT_TRUE(file_bytes_in(folder_) == inputs_) << "an input was changed";
            fs::remove(tmp_.path() / "xdg-open.log");
            continue;
        }
        ++failed;
        // The system's own words for the limit, so that the user knows what to free or raise.
        expect_failure_report(r, "File too large");
        expect_nothing_lost();
        // What the stages wrote before the one whose file was cut off stays, each file whole: the
        // files written in stage order up to some stage, none after it.
        const std::vector<std::string> order = {"merged_output.pdf", "merged_numbered.pdf",
                                                "INDEXY.pdf", "merged_output_small.pdf"};
        const std::vector<std::string> left = expect_whole_work_files();
        EXPECT_EQ(left, std::vector<std::string>(order.begin(), order.begin() + left.size()));
        left_counts.insert(left.size());
    }
    // Limits fell between the stages' files: some runs stopped with work files behind them.
    EXPECT_GT(left_counts.size(), 1U) << "every failure stopped at the same stage";
    EXPECT_GT(failed, 0) << "no limit was low enough to cut anything off";
    EXPECT_GT(succeeded, 0) << "no limit was high enough for the run";
}

// The result line is what a caller goes by: one that cannot be written is not a success, and the
// bundle it would have named is not opened.
TEST_F(AfterAGoodRun, ResultLineThatCannotBeWrittenIsAFailure) {
    for (const char* redirect : {">/dev/full", ">&-"}) {
        SCOPED_TRACE(redirect);
        ProcessResult r =
            test_support::run_process("/bin/sh",
                                      {"-c", std::string("exec \"$0\" case ") + redirect,
                                       test_support::tool_executable().string()},
                                      tmp_.path(), {}, {.timeout_seconds = 120});
        expect_failure_report(r, "could not be written to standard output");
        EXPECT_NE(r.err.find(bundle().string()), std::string::npos) << r.err;
        EXPECT_TRUE(file_bytes_in(folder_) == inputs_) << "an input was changed";
        EXPECT_FALSE(fs::exists(tmp_.path() / "xdg-open.log")) << "the bundle was opened";
    }
}

// --- Entries in the way
// ----------------------------------------------------------------------------

struct InTheWay {
    std::string name;
    // Puts something in the way in the input folder.
    std::function<void(const fs::path& folder)> place;
    // A text the error report holds.
    std::string reported;
    // Whether the earlier bundle file can still be there to be kept.
    bool earlier_bundle_can_exist = true;
};

void PrintTo(const InTheWay& c, std::ostream* os) { *os << c.name; }

// A folder at path with a file in it, so that it cannot simply be replaced or removed.
void make_full_folder(const fs::path& path) {
    fs::remove(path);
    fs::create_directory(path);
    test_support::write_file(path / "keep.txt", "kept");
}

std::vector<InTheWay> entries_in_the_way() {
    std::vector<InTheWay> cases = {
        {"BundleIsAFile",
         [](const fs::path& folder) {
             fs::remove_all(folder / "Bundle");
             test_support::write_file(folder / "Bundle", "not a folder");
         },
         "Bundle", false},
        {"BundleFileIsAFolder",
         [](const fs::path& folder) { make_full_folder(folder / "Bundle" / "case.pdf"); },
         "case.pdf", false},
    };
    for (const char* work :
         {"merged_output.pdf", "merged_numbered.pdf", "merged_output_small.pdf", "INDEXY.pdf"}) {
        std::string name = std::string("WorkFileIsAFolder_") + work;
        name = name.substr(0, name.size() - 4);
        cases.push_back(
            {name, [work](const fs::path& folder) { make_full_folder(folder / "Bundle" / work); },
             work});
    }
    return cases;
}

class EntryInTheWay : public AfterAGoodRun, public ::testing::WithParamInterface<InTheWay> {};

TEST_P(EntryInTheWay, IsReportedAndLeftAlone) {
    const InTheWay& c = GetParam();
    c.place(folder_);
    const bool bundle_is_file = fs::is_regular_file(folder_ / "Bundle");

    ProcessResult r = run({});
    expect_failure_report(r, c.reported);
    expect_nothing_lost(c.earlier_bundle_can_exist);
    if (bundle_is_file) {
        EXPECT_EQ(test_support::read_file(folder_ / "Bundle"), "not a folder");
    } else {
        // The folder in the way keeps what it held.
        bool found = false;
        for (const auto& entry : fs::recursive_directory_iterator(folder_ / "Bundle")) {
            if (entry.path().filename() == "keep.txt") {
                found = true;
                EXPECT_EQ(test_support::read_file(entry.path()), "kept");
            }
        }
        EXPECT_TRUE(found);
    }
}

INSTANTIATE_TEST_SUITE_P(Placed, EntryInTheWay, ::testing::ValuesIn(entries_in_the_way()),
                         [](const auto& info) { return info.param.name; });

// --- Inputs that change after the plan ---------------------------------------------------------

struct InputChange {
    std::string name;
    // Changes the input at path; the run has planned it and not yet merged it.
    std::function<void(const fs::path& input)> change;
};

void PrintTo(const InputChange& c, std::ostream* os) { *os << c.name; }

std::vector<InputChange> input_changes() {
    return {
        {"Deleted", [](const fs::path& input) { fs::remove(input); }},
        {"TruncatedToHalf",
         [](const fs::path& input) { fs::resize_file(input, fs::file_size(input) / 2); }},
        // Still three readable pages, but no longer the bytes whose digest the cover sheet shows.
        {"EndMarkerCutOff",
         [](const fs::path& input) { fs::resize_file(input, fs::file_size(input) - 6); }},
        {"ReplacedBySamePageCount",
         [](const fs::path& input) {
             test_support::write_simple_pdf(
                 input, {.page_count = 3, .info_entries = "/Title (Someone else's)"});
         }},
        {"ReplacedByMorePages",
         [](const fs::path& input) { test_support::write_simple_pdf(input, {.page_count = 5}); }},
        {"ReplacedByText",
         [](const fs::path& input) { test_support::write_file(input, "no longer a PDF\n"); }},
        {"ReplacedByAFolder",
         [](const fs::path& input) {
             fs::remove(input);
             fs::create_directory(input);
         }},
    };
}

class InputChangedAfterThePlan : public AfterAGoodRun,
                                 public ::testing::WithParamInterface<InputChange> {};

TEST_P(InputChangedAfterThePlan, StopsTheRunAndKeepsTheEarlierBundle) {
    const InputChange& c = GetParam();
    const fs::path changed = folder_ / "b contract.pdf";
    common::AUTHOR = "A. Clerk";
    run::RunOptions options;
    std::vector<std::string> stages;
    options.stage_finished = [&](const std::string& stage) {
        stages.push_back(stage);
        if (stage == "plan") c.change(changed);
    };
    std::map<fs::path, std::string> after_change;

    try {
        run::build_bundle_for_folder(folder_, options);
        ADD_FAILURE() << "the run went on with a changed input";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(changed.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("changed while the bundle was being made"),
                  std::string::npos)
            << e.what();
    }
    // The stages may go on (the inputs' digests are checked again once the bundle is written,
    // not in the merge); the bundle never takes the earlier one's place.
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), "plan");

    // The untouched input is as it was; the changed one as the change left it.
    std::map<fs::path, std::string> expected = inputs_;
    expected.erase(changed);
    if (fs::is_regular_file(changed)) {
        // Made again the same way, to compare with what the run left.
        TempFolder again;
        const fs::path copy = again.path() / "b contract.pdf";
        test_support::write_file(copy, inputs_.at(changed));
        c.change(copy);
        expected[changed] = test_support::read_file(copy);
    }
    EXPECT_TRUE(file_bytes_in(folder_) == expected) << "an input was changed by the run";
    EXPECT_TRUE(test_support::read_file(bundle()) == earlier_bundle_)
        << "the earlier bundle was changed";
    EXPECT_EQ(hidden_files_in(folder_ / "Bundle"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Changed, InputChangedAfterThePlan, ::testing::ValuesIn(input_changes()),
                         [](const auto& info) { return info.param.name; });

// --- A failure after any stage ------------------------------------------------------------------

// Whichever stage fails, the bundle file of the earlier run is the one left: the new bundle takes
// its name only when it is finished. The work files written before the failure stay behind, each
// whole and written as its stage writes it, and none of a later stage is there. The failure is
// stood in for by the stage callback.
TEST_F(AfterAGoodRun, FailureAfterAnyStageKeepsTheEarlierBundleAndTheWorkFiles) {
    common::AUTHOR = "A. Clerk";
    struct Case {
        const char* failing;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"plan", {}},
        {"merge", {"merged_output.pdf"}},
        {"stamp", {"merged_output.pdf", "merged_numbered.pdf"}},
        {"index", {"merged_output.pdf", "merged_numbered.pdf", "INDEXY.pdf"}},
        // The compact document is made beside the later stages: a failure in them waits for it.
        {"assemble",
         {"merged_output.pdf", "merged_numbered.pdf", "INDEXY.pdf", "merged_output_small.pdf"}},
        {"A4",
         {"merged_output.pdf", "merged_numbered.pdf", "INDEXY.pdf", "merged_output_small.pdf"}},
        {"compact",
         {"merged_output.pdf", "merged_numbered.pdf", "INDEXY.pdf", "merged_output_small.pdf"}},
        {"clean-up", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("failure after ") + c.failing);
        run::RunOptions options;
        options.stage_finished = [&](const std::string& stage) {
            if (stage == c.failing) throw std::runtime_error("stopped after " + stage);
        };
        EXPECT_THROW(run::build_bundle_for_folder(folder_, options), std::runtime_error);
        expect_nothing_lost();
        EXPECT_EQ(expect_whole_work_files(), c.left);
        // Only the numbered document and the one made from it carry the stamps: page 2, the
        // first input's own page, shows "Annexure A" on them alone.
        for (const std::string& name : c.left) {
            if (name == "INDEXY.pdf") continue;
            auto text = test_support::run_shell("pdftotext -f 2 -l 2 " +
                                                quoted(folder_ / "Bundle" / name) + " -");
            EXPECT_EQ(text.out.find("Annexure A") != std::string::npos, name != "merged_output.pdf")
                << name;
        }
        for (const std::string& name : c.left) fs::remove(folder_ / "Bundle" / name);
    }
}

}  // namespace
