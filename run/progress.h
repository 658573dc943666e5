// The line that shows a person at a console how far a long run is: the stage that is running,
// on one line of standard error that each stage rewrites and that is cleared before the result.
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
    bool shown = false;
};

// A line on standard error when it is interactive, else one that shows nothing.
ProgressLine progress_line_on_stderr();

// What the stage does and how much of the run it is, e.g. "Stamping page numbers on 120 pages
// (step 3 of 8)"; pages is the bundle's page count, 0 before it is known.
std::string progress_text(const std::string& stage, int pages);

// Shows the stage that starts now, once the run has taken longer than the delay.
void show_stage(ProgressLine& line, const std::string& stage, int pages);

// Takes the line away again, if it was shown, so that the next line starts on a clean row.
void clear_progress(ProgressLine& line);

}  // namespace run
