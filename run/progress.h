// The line that shows a person at a console how far a long run is: the stage that is running and,
// in the stages that go page by page, how many pages are done, on one line of standard error that
// is rewritten in place and cleared before the result.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace run {

struct ProgressLine {
    // Where the line goes; both empty where standard error is not a console or terminal (redirected
    // to a file or a pipe, it shows nothing).
    std::function<void(const std::string& text)> show;
    std::function<void()> clear;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // A run that ends sooner shows nothing: the line would only flicker.
    std::chrono::steady_clock::duration delay = std::chrono::seconds(1);
    // Counts within a stage are shown at most this often.
    std::chrono::steady_clock::duration every = std::chrono::milliseconds(100);
    std::chrono::steady_clock::time_point last_shown;
    std::string stage;  // the stage that runs, and its pages
    int pages = 0;
    bool shown = false;
};

// A line on standard error when it is interactive, else one that shows nothing.
ProgressLine progress_line_on_stderr();

// What the stage does and how much of the run it is, e.g. "Stamping page numbers: 120 pages (step 3
// of 8)"; pages is the bundle's page count, 0 before it is known (for "scans", the number of
// scanned pages to read). With pages_done (0 or more), "Stamping page numbers: 40 of 120 pages
// (step 3 of 8)".
std::string progress_text(const std::string& stage, int pages, int pages_done = -1);

// Shows the stage that starts now, once the run has taken longer than the delay.
void show_stage(ProgressLine& line, const std::string& stage, int pages);

// Shows how many pages of the running stage are done, once the run has taken longer than the
// delay, and no more often than every.
void show_pages_done(ProgressLine& line, int pages_done);

// Takes the line away again, if it was shown, so that the next line starts on a clean row.
void clear_progress(ProgressLine& line);

}  // namespace run
