// tender-bundle: turns one folder of PDF documents into a single tender bundle.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/os/allocator.h"
#include "platform/os/os.h"
#include "run/author_name.h"
#include "run/bundle_run.h"
#include "run/progress.h"

namespace fs = std::filesystem;

namespace {

// Writes a message that ends the run. In a console window that closes with the program (one that
// Explorer opened for it) the message would vanish unread: there it stays until a key is pressed.
int stop_with_message(int status, const std::string& message) {
    platform::write_stderr_line(message);
    if (platform::window_closes_with_program(platform::console_use())) {
        platform::wait_for_key_press("Press any key to close this window.");
    }
    return status;
}

// In a window of its own, a finished bundle that cannot take the old one's place (a viewer holds
// it open) is kept while the person closes the viewer: a key says whether to try again.
bool offer_to_try_again(const std::string& report) {
    platform::write_stderr_line("Error: " + report);
    const char32_t key = platform::wait_for_key_press(
        "Press R to try again once it is closed, or any other key to close this window.");
    return key == U'r' || key == U'R';
}

}  // namespace

int main(int argc, char** argv) {
    platform::keep_freed_memory_a_moment();
    platform::ignore_file_size_signal();
    common::AUTHOR = run::get_author();
    std::vector<std::string> args = platform::command_line_arguments(argc, argv);

    fs::path folder;
    if (args.empty()) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status("test", ec))) {
            return stop_with_message(1, "Usage: tender-bundle <folder_path>");
        }
        folder = "test";
    } else {
        folder = platform::path_from_utf8(args[0]);
    }

    run::ProgressLine progress = run::progress_line_on_stderr();
    run::RunOptions options;
    options.last_in_process = true;
    options.stage_started = [&progress](const std::string& stage, int pages) {
        run::show_stage(progress, stage, pages);
    };
    options.stage_progress = [&progress](const std::string&, int pages_done) {
        run::show_pages_done(progress, pages_done);
    };
    // Whether the last report was shown already, with the offer to try again that was declined.
    bool report_shown = false;
    if (platform::window_closes_with_program(platform::console_use())) {
        options.try_again = [&progress, &report_shown](const std::string& report) {
            run::clear_progress(progress);
            report_shown = !offer_to_try_again(report);
            return !report_shown;
        };
    }
    fs::path bundle;
    try {
        bundle = run::build_bundle_for_folder(folder, options);
    } catch (const common::RunStop& stop) {
        run::clear_progress(progress);
        return stop_with_message(1, stop.what());
    } catch (const std::exception& error) {
        run::clear_progress(progress);
        if (report_shown) return 2;
        return stop_with_message(2, std::string("Error: ") + error.what());
    }
    run::clear_progress(progress);

    // The line is the run's result for whoever started it; a line that went nowhere is no success.
    if (!platform::write_stdout_line("Wrote: " + platform::utf8_from_path(bundle))) {
        return stop_with_message(2,
                                 "Error: the result line could not be written to standard "
                                 "output; the bundle is " +
                                     platform::utf8_from_path(bundle));
    }
    // Opening is a courtesy: whether a viewer starts never changes the outcome.
    if (!platform::open_with_default_application(bundle)) {
        platform::open_with_command_interpreter(bundle);
    }
    return 0;
}
