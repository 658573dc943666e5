// The command line, run as a user runs it: the built executable in a folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProcessResult;
using test_support::TempFolder;

// The tool starts with cwd as its working folder, so a relative argument such as "docs", or the
// "test" folder taken when there is no argument, is looked up inside the test's own temporary
// folder.
ProcessResult run_tool(const fs::path& cwd, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}) {
    return test_support::run_process(test_support::tool_executable(), args, cwd, env);
}

// The first check must come first: fs::is_empty throws on a missing path, and would call a file of
// zero bytes empty.
bool is_empty_folder(const fs::path& p) { return fs::is_directory(p) && fs::is_empty(p); }

TEST(CommandLine, WithoutArgumentOrTestFolderPrintsUsage) {
    TempFolder tmp;
    ProcessResult r = run_tool(tmp.path(), {});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "Usage: tender-bundle <folder_path>\n");
    EXPECT_EQ(r.out, "");
    // A run that stops at the usage text must not have made a Bundle folder in the working folder.
    EXPECT_TRUE(is_empty_folder(tmp.path()));
}

// An entry called "test" is taken up even when it is a file, so the error names it instead of the
// usage text being printed.
TEST(CommandLine, TestThatIsAFileIsNotAFolder) {
    TempFolder tmp;
    test_support::write_file(tmp.path() / "test", "x");
    ProcessResult r = run_tool(tmp.path(), {});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "Not a folder: " + (tmp.path() / "test").string() + "\n");
}

TEST(CommandLine, PathsThatAreNotFoldersAreReportedAbsolute) {
    TempFolder tmp;
    test_support::write_simple_pdf(tmp.path() / "a.pdf", {});
    for (std::string arg : {"a.pdf", "./missing/../nothing-here", "a.pdf/"}) {
        ProcessResult r = run_tool(tmp.path(), {arg});
        EXPECT_EQ(r.exit_status, 1) << arg;
        // The path is tidied as text alone, since "missing" does not exist:
        // "./missing/../nothing-here" becomes "nothing-here". "a.pdf/" keeps its slash through
        // this, so the loop below takes it off.
        std::string expected = (tmp.path() / fs::path(arg).lexically_normal()).string();
        while (expected.back() == '/') expected.pop_back();
        EXPECT_EQ(r.err, "Not a folder: " + expected + "\n") << arg;
        EXPECT_FALSE(fs::exists(tmp.path() / "Bundle"));
    }
}

TEST(CommandLine, FolderWithoutPdfsKeepsTheEmptyBundleFolder) {
    TempFolder tmp;
    fs::path folder = tmp.path() / "docs";
    fs::create_directories(folder / "old.pdf");
    test_support::write_file(folder / "notes.txt", "x");
    test_support::write_file(folder / ".pdf", "x");
    test_support::write_simple_pdf(folder / "Merged_Output.PDF", {});
    test_support::write_simple_pdf(folder / "indexy.pdf", {});
    ProcessResult r = run_tool(tmp.path(), {"docs"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "No PDF files found in: " + folder.string() + "\n");
    EXPECT_TRUE(is_empty_folder(folder / "Bundle"));
}

TEST(CommandLine, UnreadablePdfIsNamedWithAReason) {
    TempFolder tmp;
    fs::path folder = tmp.path() / "docs";
    fs::create_directories(folder);
    // A good document beside the bad one shows that one unreadable file stops the whole run, and
    // that the message picks out the right one.
    test_support::write_simple_pdf(folder / "a.pdf", {});
    test_support::write_file(folder / "b.pdf", "this is a letter, not a PDF\n");
    ProcessResult r = run_tool(tmp.path(), {folder.string()});
    EXPECT_EQ(r.exit_status, 1);
    std::string prefix = "Could not read PDF: " + (folder / "b.pdf").string() + "\n";
    ASSERT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    // One character is allowed for the closing newline, so at least one more must follow the
    // prefix as the reason.
    EXPECT_GT(r.err.size(), prefix.size() + 1) << "no reason given";
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(is_empty_folder(folder / "Bundle"));
}

TEST(CommandLine, BundleEntryThatIsAFileIsAnError) {
    TempFolder tmp;
    test_support::write_simple_pdf(tmp.path() / "a.pdf", {});
    test_support::write_file(tmp.path() / "Bundle", "not a folder");
    ProcessResult r = run_tool(tmp.path(), {"."});
    EXPECT_NE(r.exit_status, 0);
    EXPECT_NE(r.err.find("Bundle"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The file standing in the way must survive with its contents, neither replaced by a folder
    // nor emptied.
    EXPECT_EQ(test_support::read_file(tmp.path() / "Bundle"), "not a folder");
}

TEST(CommandLine, SuccessfulRunPrintsThePathAndOpensIt) {
    TempFolder tmp;
    // A shell would split this name at the spaces, the semicolon and the ampersand, and run $(x),
    // so it comes through whole only if it is never read as shell text.
    fs::path folder = tmp.path() / "Case 12; a & b $(x)";
    fs::create_directories(folder);
    test_support::write_simple_pdf(folder / "2023-01-05 Letter.pdf", {.page_count = 2});
    test_support::write_simple_pdf(folder / "b.pdf", {});
    fs::path log = tmp.path() / "open.log";
    // The closing slash leaves the path's last component empty, yet the bundle must still be named
    // after the folder.
    ProcessResult r = run_tool(tmp.path(), {"./Case 12; a & b $(x)/"},
                               {"XDG_OPEN_LOG=" + log.string(), "ORVANTE_AUTHOR=Jane Doe"});
    fs::path bundle = folder / "Bundle" / "Case 12; a & b $(x).pdf";
    // Stops here on failure, because the checks below read files that only a finished run leaves.
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote: " + bundle.string() + "\n");
    EXPECT_EQ(r.err, "");
    // The viewer got the path as one argument, untouched.
    EXPECT_EQ(test_support::read_file(log), bundle.string() + "\n");
    // Only the bundle stays in the Bundle folder.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder / "Bundle")) {
        left.push_back(e.path().filename().string());
    }
    // Comparing the whole list makes a leftover lock or temporary file fail the test as surely as
    // a missing bundle.
    EXPECT_EQ(left, std::vector<std::string>{bundle.filename().string()});

    // Single quotes keep this shell from expanding $(x) in the path. Only page 1 is read, so the
    // author's name has to stand there.
    ProcessResult text = test_support::run_shell("pdftotext -f 1 -l 1 '" + bundle.string() + "' -");
    EXPECT_NE(text.out.find("Tendered by: Jane Doe"), std::string::npos) << text.out;
}

TEST(CommandLine, TestFolderIsTakenWithoutArgument) {
    TempFolder tmp;
    fs::create_directories(tmp.path() / "test");
    test_support::write_simple_pdf(tmp.path() / "test" / "a.pdf", {});
    ProcessResult r = run_tool(tmp.path(), {});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote: " + (tmp.path() / "test" / "Bundle" / "test.pdf").string() + "\n");
}

// The bundle takes both its place and its name from the folder the link leads to: "shortcut" gives
// "real name.pdf", which tidying the path as text could not.
TEST(CommandLine, FolderReachedThroughALinkIsNamedAfterItsTarget) {
    TempFolder tmp;
    fs::create_directories(tmp.path() / "real name");
    test_support::write_simple_pdf(tmp.path() / "real name" / "a.pdf", {});
    fs::create_directory_symlink(tmp.path() / "real name", tmp.path() / "shortcut");
    ProcessResult r = run_tool(tmp.path(), {"shortcut"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Wrote: " + (tmp.path() / "real name" / "Bundle" / "real name.pdf").string() + "\n");
}

TEST(CommandLine, ViewerThatFailsDoesNotChangeTheOutcome) {
    TempFolder tmp;
    test_support::write_simple_pdf(tmp.path() / "a.pdf", {});
    ProcessResult r = run_tool(tmp.path(), {"."}, {"XDG_OPEN_FAIL=1"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Searching back from position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(r.out.rfind("Wrote: ", 0), 0u);
}

}  // namespace
