// The progress line: shown only on a console and only once a run has taken a while, cleared once.
#include "run/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for the console: it keeps each text in the order shown and counts the clears, so a
// test can compare both exactly.
struct Recorder {
    std::vector<std::string> shown;
    int cleared = 0;
};

// Both callbacks hold a reference to the recorder, so it must outlive the returned line. The tests
// declare it first for that reason.
run::ProgressLine line_to(Recorder& recorder, std::chrono::steady_clock::duration running_for) {
    run::ProgressLine line;
    line.show = [&recorder](const std::string& text) { recorder.shown.push_back(text); };
    line.clear = [&recorder] { ++recorder.cleared; };
    // Backdating the start makes a run look as old as the test needs without sleeping: with 5
    // seconds, the line behaves as if the run began 5 seconds ago.
    line.start = std::chrono::steady_clock::now() - running_for;
    return line;
}

TEST(ProgressLine, AShortRunShowsNothing) {
    Recorder recorder;
    run::ProgressLine line = line_to(recorder, std::chrono::milliseconds(0));
    // An hour cannot pass within the test, so a slow machine cannot make the line appear.
    line.delay = std::chrono::hours(1);
    run::show_stage(line, "merge", 10);
    run::show_pages_done(line, 5);
    run::clear_progress(line);
    EXPECT_TRUE(recorder.shown.empty());
    // Nothing was shown, so there is nothing to clear and the callback must not run.
    EXPECT_EQ(recorder.cleared, 0);
}

TEST(ProgressLine, ALongRunShowsEachStageAndClearsTheLineOnce) {
    Recorder recorder;
    run::ProgressLine line = line_to(recorder, std::chrono::seconds(5));
    run::show_stage(line, "stamp", 120);
    run::show_stage(line, "A4", 124);
    run::clear_progress(line);
    // The second call finds the line already cleared, so the count stays at 1.
    run::clear_progress(line);
    EXPECT_EQ(recorder.shown,
              (std::vector<std::string>{"Stamping page numbers: 120 pages (step 3 of 8)",
                                        "Fitting the pages to A4: 124 pages (step 6 of 8)"}));
    EXPECT_EQ(recorder.cleared, 1);
}

// A stage that began before the delay was up still shows its pages once it is.
TEST(ProgressLine, PagesDoneAreShownAtMostAsOftenAsAsked) {
    Recorder recorder;
    run::ProgressLine line = line_to(recorder, std::chrono::seconds(0));
    run::show_stage(line, "stamp", 120);
    // The stage was announced too early to be shown; moving the start back now puts the run past
    // its delay.
    line.start -= std::chrono::seconds(5);
    // With an hour between updates, 40 is shown as the first and 80 is held back; the zero
    // interval set below lets 120 through.
    line.every = std::chrono::hours(1);
    run::show_pages_done(line, 40);
    run::show_pages_done(line, 80);  // too soon after the last
    line.every = std::chrono::seconds(0);
    run::show_pages_done(line, 120);
    EXPECT_EQ(recorder.shown,
              (std::vector<std::string>{"Stamping page numbers: 40 of 120 pages (step 3 of 8)",
                                        "Stamping page numbers: 120 of 120 pages (step 3 of 8)"}));
}

TEST(ProgressLine, WithoutAConsoleNothingIsShown) {
    // Calling an empty std::function throws, so this also checks that the callbacks are tested
    // before use.
    run::ProgressLine line;  // standard error redirected: no show, no clear
    line.start -= std::chrono::seconds(5);
    run::show_stage(line, "merge", 10);
    run::show_pages_done(line, 5);
    run::clear_progress(line);
    EXPECT_FALSE(line.shown);
}

TEST(ProgressLine, EveryStageOfTheRunHasItsText) {
    for (const char* stage :
         {"plan", "merge", "scans", "stamp", "index", "assemble", "A4", "compact", "clean-up"}) {
        std::string text = run::progress_text(stage, 7);
        // Catches a stage whose bare name comes back in place of a text.
        EXPECT_NE(text, stage);
        EXPECT_NE(text.find(" of 8)"), std::string::npos) << text;
    }
    EXPECT_EQ(run::progress_text("plan", 0), "Reading the documents (step 1 of 8)");
    EXPECT_EQ(run::progress_text("merge", 7, 3),
              "Merging the documents with their cover sheets: 3 of 7 pages (step 2 of 8)");
    // Reading scanned pages counts the scanned pages, as part of the merge.
    EXPECT_EQ(run::progress_text("scans", 212, 40),
              "Reading scanned pages: 40 of 212 pages (step 2 of 8)");
}

}  // namespace
