// The progress line: shown only on a console and only once a run has taken a while, cleared once.
#include "run/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorder {
    std::vector<std::string> shown;
    int cleared = 0;
};

run::ProgressLine line_to(Recorder& recorder, std::chrono::steady_clock::duration running_for) {
    run::ProgressLine line;
    line.show = [&recorder](const std::string& text) { recorder.shown.push_back(text); };
    line.clear = [&recorder] { ++recorder.cleared; };
    line.start = std::chrono::steady_clock::now() - running_for;
    return line;
}

TEST(ProgressLine, AShortRunShowsNothing) {
    Recorder recorder;
    run::ProgressLine line = line_to(recorder, std::chrono::milliseconds(0));
    line.delay = std::chrono::hours(1);
    run::show_stage(line, "merge", 10);
    run::clear_progress(line);
    EXPECT_TRUE(recorder.shown.empty());
    EXPECT_EQ(recorder.cleared, 0);
}

TEST(ProgressLine, ALongRunShowsEachStageAndClearsTheLineOnce) {
    Recorder recorder;
    run::ProgressLine line = line_to(recorder, std::chrono::seconds(5));
    run::show_stage(line, "stamp", 120);
    run::show_stage(line, "A4", 124);
    run::clear_progress(line);
    run::clear_progress(line);
    EXPECT_EQ(recorder.shown,
              (std::vector<std::string>{"Stamping page numbers on 120 pages (step 3 of 8)",
                                        "Fitting 124 pages to A4 (step 8 of 8)"}));
    EXPECT_EQ(recorder.cleared, 1);
}

TEST(ProgressLine, WithoutAConsoleNothingIsShown) {
    run::ProgressLine line;  // standard error redirected: no show, no clear
    line.start -= std::chrono::seconds(5);
    run::show_stage(line, "merge", 10);
    run::clear_progress(line);
    EXPECT_FALSE(line.shown);
}

TEST(ProgressLine, EveryStageOfTheRunHasItsText) {
    for (const char* stage :
         {"plan", "merge", "stamp", "index", "compact", "assemble", "clean-up", "A4"}) {
        std::string text = run::progress_text(stage, 7);
        EXPECT_NE(text, stage);
        EXPECT_NE(text.find(" of 8)"), std::string::npos) << text;
    }
    EXPECT_EQ(run::progress_text("merge", 7),
              "Merging 7 pages with their cover sheets (step 2 of 8)");
}

}  // namespace
