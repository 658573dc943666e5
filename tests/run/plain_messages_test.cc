// The executable's report when the folder, the Bundle folder, the disk or the old bundle stands in
// the way: one line that names the folder or file and says what to do, with no temporary file's
// name and no library's wording, status 2, and the earlier bundle as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using test_support::ProcessResult;
using test_support::TempFolder;

// Marks a file or folder unchangeable (it cannot be written, renamed over or added to, not even
// by root), and clears the mark again at the end.
class Unchangeable {
  public:
    explicit Unchangeable(const fs::path& path) : path_(path) { marked_ = set(true); }
    ~Unchangeable() {
        if (marked_) set(false);
    }
    bool marked() const { return marked_; }

  private:
    bool set(bool on) {
        int fd = open(path_.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
    fs::path path_;
    bool marked_ = false;
};

struct InTheWay {
    std::string name;
    // The path to mark unchangeable, under the folder "case".
    std::string unchangeable;
    // Whether the Bundle folder is there from an earlier run.
    bool after_a_run;
    // The report, with the folder's path in place of {case}.
    std::string report;
};

class Obstacle : public ::testing::TestWithParam<InTheWay> {};

const std::vector<InTheWay> OBSTACLES = {
    {"BundleFolderCannotBeMade", "", false,
     "Error: the folder \"{case}/Bundle\" could not be made: you may not save files in "
     "\"{case}\"; copy the folder of documents to a place where you can save files (such as your "
     "Documents folder) and run the tool on the copy"},
    {"BundleFolderIsReadOnly", "Bundle", true,
     "Error: files cannot be saved in \"{case}/Bundle\": you may not save files in "
     "\"{case}/Bundle\"; copy the folder of documents to a place where you can save files (such "
     "as your Documents folder) and run the tool on the copy"},
    {"OldBundleCannotBeReplaced", "Bundle/case.pdf", true,
     "Error: the new bundle could not take the place of \"{case}/Bundle/case.pdf\": you may not "
     "change or replace that file; delete it, or ask whoever looks after the folder, then run "
     "again"},
};

std::string with_case(std::string text, const fs::path& folder) {
    for (std::size_t at; (at = text.find("{case}")) != std::string::npos;) {
        text.replace(at, 6, folder.string());
    }
    return text;
}

TEST_P(Obstacle, IsReportedPlainly) {
    const InTheWay& c = GetParam();
    TempFolder tmp;
    const fs::path folder = tmp.path() / "case";
    fs::create_directories(folder);
    test_support::write_simple_pdf(folder / "a.pdf", {.page_count = 2});
    std::string earlier_bundle;
    if (c.after_a_run) {
        ProcessResult first =
            test_support::run_process(test_support::tool_executable(), {"case"}, tmp.path());
        ASSERT_EQ(first.exit_status, 0) << first.err;
        earlier_bundle = test_support::read_file(folder / "Bundle" / "case.pdf");
    }
    Unchangeable mark(c.unchangeable.empty() ? folder : folder / c.unchangeable);
    if (!mark.marked()) GTEST_SKIP() << "files cannot be marked unchangeable here (needs root)";

    ProcessResult r =
        test_support::run_process(test_support::tool_executable(), {"case"}, tmp.path());
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, with_case(c.report, folder) + "\n");
    if (c.after_a_run) {
        EXPECT_TRUE(test_support::read_file(folder / "Bundle" / "case.pdf") == earlier_bundle);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder / "Bundle")) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"case.pdf"}) << "something was left behind";
    } else {
        EXPECT_FALSE(fs::exists(folder / "Bundle"));
    }
}

INSTANTIATE_TEST_SUITE_P(InTheWay, Obstacle, ::testing::ValuesIn(OBSTACLES),
                         [](const auto& info) { return info.param.name; });

// A disk that fills up while the bundle is made: a small file system of its own, mounted in a
// mount namespace of the test's (which needs root).
TEST(FullDisk, IsReportedWithTheFolderAndWhatToDo) {
    TempFolder tmp;
    const fs::path mount = tmp.path() / "small disk";
    fs::create_directories(mount);
    const fs::path source = tmp.path() / "documents";
    fs::create_directories(source);
    for (int i = 0; i < 4; ++i) {
        test_support::write_simple_pdf(source / ("doc " + std::to_string(i) + ".pdf"),
                                       {.page_count = 30});
    }
    auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
    // Room for the documents and a little more: the work files do not fit.
    const std::string script = "mount -t tmpfs -o size=96k tmpfs " + quoted(mount) +
                               " || exit 99\nmkdir " + quoted(mount / "case") + " && cp " +
                               quoted(source) + "/*.pdf " + quoted(mount / "case") + " && \"$0\" " +
                               quoted(mount / "case") + "\necho \"status $?\"\nls -A " +
                               quoted(mount / "case" / "Bundle") + "\nexit 0\n";
    ProcessResult r = test_support::run_process(
        "/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, test_support::tool_executable()},
        tmp.path(), {}, {.timeout_seconds = 120});
    if (r.exit_status != 0) GTEST_SKIP() << "no file system of its own can be mounted here: " << r.err;
    const fs::path bundle_dir = mount / "case" / "Bundle";
    EXPECT_EQ(r.err, "Error: files cannot be saved in \"" + bundle_dir.string() +
                         "\": the disk is full; free some space on it, then run again\n");
    EXPECT_EQ(r.out.substr(0, 9), "status 2\n") << r.out;
    EXPECT_EQ(r.out.find(".tmp-"), std::string::npos) << "a temporary file was left: " << r.out;
}

}  // namespace
