/*
 * Keeps one status line current from the run's stage and page callbacks. A stage start stores the
 * stage and its page count, and later counts build their text from those, so show_stage has to
 * come before show_pages_done. Both stay silent until the delay has passed, and only page counts
 * are held to the minimum interval.
 */
#include "run/progress.h"

#include <array>
#include <string_view>

#include "platform/os/os.h"

namespace run {

namespace {

// False for an empty show as well, so show_now is not reached without a function to call.
bool past_delay(const ProgressLine& line, std::chrono::steady_clock::time_point now) {
    return line.show && now - line.start >= line.delay;
}

void show_now(ProgressLine& line, const std::string& text,
              std::chrono::steady_clock::time_point now) {
    line.show(text);
    line.shown = true;
    line.last_shown = now;
}

}  // namespace

ProgressLine progress_line_on_stderr() {
    ProgressLine line;
    if (platform::stderr_is_interactive()) {
        line.show = platform::show_stderr_status;
        line.clear = platform::clear_stderr_status;
    }
    return line;
}

std::string progress_text(const std::string& stage, int pages, int pages_done) {
    struct Step {
        std::string_view stage;
        std::string_view text;
        bool counts_pages;
        int number;  // reading scanned pages is part of the merge: bundles without scans skip it
    };
    // One less than the table's rows, as "merge" and "scans" share step 2.
    static constexpr int STEP_COUNT = 8;
    static constexpr std::array<Step, 9> STEPS = {{
        {"plan", "Reading the documents", false, 1},
        {"merge", "Merging the documents with their cover sheets", true, 2},
        {"scans", "Reading scanned pages", true, 2},
        {"stamp", "Stamping page numbers", true, 3},
        {"index", "Drawing the index", false, 4},
        {"assemble", "Adding the index, its links and the bookmarks", false, 5},
        {"A4", "Fitting the pages to A4", true, 6},
        // Compacting runs beside the two steps before it; this is what is left of it.
        {"compact", "Compacting", true, 7},
        {"clean-up", "Deleting the work files", false, 8},
    }};
    for (const Step& step : STEPS) {
        if (step.stage != stage) continue;
        std::string text(step.text);
        if (step.counts_pages && pages > 0) {
            text += ": ";
            if (pages_done >= 0) text += std::to_string(pages_done) + " of ";
            text += std::to_string(pages) + " pages";
        }
        return text + " (step " + std::to_string(step.number) + " of " +
               std::to_string(STEP_COUNT) + ")";
    }
    // A stage missing from the table is shown by its bare name, without a step number.
    return stage;
}

void show_stage(ProgressLine& line, const std::string& stage, int pages) {
    line.stage = stage;
    line.pages = pages;
    const auto now = std::chrono::steady_clock::now();
    // Not held back by every, so a short stage still gets its line.
    if (past_delay(line, now)) show_now(line, progress_text(stage, pages), now);
}

void show_pages_done(ProgressLine& line, int pages_done) {
    const auto now = std::chrono::steady_clock::now();
    // With the defaults, after a line shown at 1.20 s a count at 1.25 s is dropped and one at 1.30
    // s is shown.
    if (!past_delay(line, now) || (line.shown && now - line.last_shown < line.every)) return;
    show_now(line, progress_text(line.stage, line.pages, pages_done), now);
}

void clear_progress(ProgressLine& line) {
    // Makes a repeated call harmless, and keeps an empty clear from being called.
    if (!line.shown) return;
    line.clear();
    line.shown = false;
}

}  // namespace run
