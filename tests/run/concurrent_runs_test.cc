// Two runs of the executable on one folder at once (a double-click on the menu entry, two people
// on one share), and a run that was killed while it held the folder.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/work_files.h"
#include "platform/os/os.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProcessResult;
using test_support::TempFolder;

// Every document of the folder, as its cover sheets in the bundle show.
int cover_sheets_in(const fs::path& bundle) {
    ProcessResult text = test_support::run_shell("pdftotext '" + bundle.string() + "' - | grep -c "
                                                 "'ANNEXURE COVER SHEET'");
    return std::stoi("0" + text.out);
}

struct RunEnd {
    int status = -1;
    std::string out;
    std::string err;
};

class TwoRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder_);
        // Enough pages that a run lasts well beyond the start of a second process.
        for (int i = 0; i < 12; ++i) {
            test_support::write_simple_pdf(folder_ / ("doc " + std::to_string(10 + i) + ".pdf"),
                                           {.page_count = 40});
        }
    }

    // Starts two runs together; with add_between, a document is added after the first started.
    std::vector<RunEnd> run_two(const std::string& add_between) {
        const std::string tool = test_support::tool_executable().string();
        std::string script = "\"$0\" case >o1 2>e1 & a=$!\n";
        if (!add_between.empty()) script += "cp 'case/doc 10.pdf' 'case/" + add_between + "'\n";
        script += "\"$0\" case >o2 2>e2 & b=$!\nwait $a; echo $? >s1\nwait $b; echo $? >s2\n";
        ProcessResult r = test_support::run_process("/bin/sh", {"-c", script, tool}, tmp_.path(),
                                                    {}, {.timeout_seconds = 240});
        EXPECT_FALSE(r.timed_out);
        std::vector<RunEnd> ends(2);
        for (int i = 0; i < 2; ++i) {
            const std::string n = std::to_string(i + 1);
            ends[i].status = std::stoi(test_support::read_file(tmp_.path() / ("s" + n)));
            ends[i].out = test_support::read_file(tmp_.path() / ("o" + n));
            ends[i].err = test_support::read_file(tmp_.path() / ("e" + n));
        }
        return ends;
    }

    TempFolder tmp_;
    fs::path folder_ = tmp_.path() / "case";
    fs::path bundle_ = folder_ / "Bundle" / "case.pdf";
};

// Each run ends with a bundle of every document it was started on, or with the message that
// another run is at work; never with an error from the other's work files. Where a document came
// in between the two starts and both wrote, the bundle left holds it.
TEST_F(TwoRuns, EachMakesAWholeBundleOrSaysAnotherRunIsAtWork) {
    const std::string busy = "Another run is making the bundle of this folder: " +
                             folder_.string() +
                             "\nWait until it has finished; run again afterwards if you added or "
                             "changed documents since it started.\n";
    int documents = 12;
    int refused = 0;
    for (int round = 0; round < 6; ++round) {
        const bool add = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (add ? ", a document added" : ""));
        std::vector<RunEnd> ends = run_two(add ? "new " + std::to_string(round) + ".pdf" : "");
        if (add) ++documents;
        int wrote = 0;
        for (const RunEnd& end : ends) {
            if (end.status == 0) {
                ++wrote;
                EXPECT_EQ(end.out, "Wrote: " + bundle_.string() + "\n");
                EXPECT_EQ(end.err, "");
            } else {
                ++refused;
                EXPECT_EQ(end.status, 1) << end.err;
                EXPECT_EQ(end.err, busy);
                EXPECT_EQ(end.out, "");
            }
        }
        EXPECT_GE(wrote, 1);
        // One run alone may have started before the document came.
        const int covers = cover_sheets_in(bundle_);
        if (wrote == 2 || !add) {
            EXPECT_EQ(covers, documents);
        } else {
            EXPECT_TRUE(covers == documents || covers == documents - 1) << covers;
        }
        // Nothing of either run is left but the bundle.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder_ / "Bundle")) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"case.pdf"});
    }
    // The runs did overlap: without one refused, nothing here was tried.
    EXPECT_GT(refused, 0);
}

// The system lets go of a killed holder's lock: the next run is not blocked, and takes away the
// lock file the killed one left.
TEST(KilledRun, DoesNotBlockTheNextOne) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "case";
    fs::create_directories(folder / "Bundle");
    test_support::write_simple_pdf(folder / "a.pdf", {});
    const fs::path lock = folder / "Bundle" / common::LOCK_NAME;

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        platform::FileLock held(lock);
        char taken = held.taken() ? 'y' : 'n';
        if (write(ready[1], &taken, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, 'y');

    ProcessResult blocked =
        test_support::run_process(test_support::tool_executable(), {"case"}, tmp.path());
    EXPECT_EQ(blocked.exit_status, 1);
    EXPECT_EQ(blocked.err.rfind("Another run is making the bundle of this folder: ", 0), 0u)
        << blocked.err;

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(fs::exists(lock)) << "a killed holder removes nothing";
    ProcessResult next =
        test_support::run_process(test_support::tool_executable(), {"case"}, tmp.path());
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_FALSE(fs::exists(lock));
    close(ready[0]);
    close(ready[1]);
}

// Two users on one shared folder: a lock file one of them made stands in the other's way only
// while the run that made it holds it. The runs are made as users "nobody" and "daemon", which
// needs root.
class OtherUsersLock : public ::testing::Test {
  protected:
    void SetUp() override {
        // getpwnam's record is overwritten by the next call.
        const passwd* nobody = getpwnam("nobody");
        if (nobody) {
            nobody_uid_ = nobody->pw_uid;
            nobody_gid_ = nobody->pw_gid;
        }
        if (geteuid() != 0 || !nobody || !getpwnam("daemon") || !fs::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "needs root, the users nobody and daemon, and setpriv";
        }
        fs::create_directories(folder_ / "Bundle");
        test_support::write_simple_pdf(folder_ / "a.pdf", {});
        for (const fs::path& p : {tmp_.path(), folder_, folder_ / "Bundle"}) {
            fs::permissions(p, fs::perms::all);
        }
    }

    // A run of the executable as user daemon.
    ProcessResult run_as_daemon() {
        return test_support::run_process(
            "/usr/bin/setpriv",
            {"--reuid=daemon", "--regid=daemon", "--clear-groups",
             test_support::tool_executable().string(), "case"},
            tmp_.path(), {"XDG_OPEN_FAIL=1"});
    }

    TempFolder tmp_;
    const fs::path folder_ = tmp_.path() / "case";
    const fs::path lock_ = folder_ / "Bundle" / common::LOCK_NAME;
    uid_t nobody_uid_ = 0;
    gid_t nobody_gid_ = 0;
};

TEST_F(OtherUsersLock, IsWaitedForWhileHeldAndTakenOverAfter) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // As user nobody, under the usual umask, which would leave the file writable by nobody
        // alone.
        umask(022);
        if (setgroups(0, nullptr) != 0 || setgid(nobody_gid_) != 0 || setuid(nobody_uid_) != 0) {
            _exit(1);
        }
        platform::FileLock held(lock_);
        char taken = held.taken() ? 'y' : 'n';
        if (write(ready[1], &taken, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');
    struct stat st {};
    ASSERT_EQ(stat(lock_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "any user who may write the folder may lock it";

    ProcessResult blocked = run_as_daemon();
    EXPECT_EQ(blocked.exit_status, 1);
    EXPECT_EQ(blocked.err.rfind("Another run is making the bundle of this folder: ", 0), 0u)
        << blocked.err;

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ProcessResult next = run_as_daemon();
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_FALSE(fs::exists(lock_));
    close(ready[0]);
    close(ready[1]);
}

// A lock file that a killed run of another user left with a mode only its maker may write (as an
// earlier version of the tool made it): nobody holds it, and the next run takes it over.
TEST_F(OtherUsersLock, LeftWritableByItsMakerAloneDoesNotBlock) {
    test_support::write_file(lock_, "");
    ASSERT_EQ(chown(lock_.c_str(), nobody_uid_, nobody_gid_), 0);
    fs::permissions(lock_, fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::others_read);
    ProcessResult next = run_as_daemon();
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_TRUE(fs::exists(folder_ / "Bundle" / "case.pdf"));
    EXPECT_FALSE(fs::exists(lock_));
}

}  // namespace
