#include "run/progress.h"

#include <array>
#include <string_view>

#include "platform/os.h"

namespace run {

ProgressLine progress_line_on_stderr() {
    ProgressLine line;
    if (platform::stderr_is_interactive()) {
        line.show = platform::show_stderr_status;
        line.clear = platform::clear_stderr_status;
    }
    return line;
}

std::string progress_text(const std::string& stage, int pages) {
    struct Step {
        std::string_view stage;
        std::string_view before_pages;  // the text, or its part before the page count
        std::string_view after_pages;   // empty: the text has no page count
    };
    static constexpr std::array<Step, 8> STEPS = {{
        {"plan", "Reading the documents", ""},
        {"merge", "Merging ", " pages with their cover sheets"},
        {"stamp", "Stamping page numbers on ", " pages"},
        {"index", "Drawing the index", ""},
        {"compact", "Compacting ", " pages"},
        {"assemble", "Adding the index, its links and the bookmarks", ""},
        {"clean-up", "Deleting the work files", ""},
        {"A4", "Fitting ", " pages to A4"},
    }};
    for (std::size_t i = 0; i < STEPS.size(); ++i) {
        const Step& step = STEPS[i];
        if (step.stage != stage) continue;
        std::string text(step.before_pages);
        if (!step.after_pages.empty())
            text += std::to_string(pages) + std::string(step.after_pages);
        return text + " (step " + std::to_string(i + 1) + " of " + std::to_string(STEPS.size()) +
               ")";
    }
    return stage;
}

void show_stage(ProgressLine& line, const std::string& stage, int pages) {
    if (!line.show || std::chrono::steady_clock::now() - line.start < line.delay) return;
    line.show(progress_text(stage, pages));
    line.shown = true;
}

void clear_progress(ProgressLine& line) {
    if (!line.shown) return;
    line.clear();
    line.shown = false;
}

}  // namespace run
