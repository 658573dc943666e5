// tender-bundle: turns one folder of PDF documents into a single tender bundle.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/os.h"
#include "run/author.h"
#include "run/bundle_run.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    common::AUTHOR = run::get_author();
    std::vector<std::string> args = platform::command_line_arguments(argc, argv);

    fs::path folder;
    if (args.empty()) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status("test", ec))) {
            platform::write_stderr_line("Usage: tender-bundle <folder_path>");
            return 1;
        }
        folder = "test";
    } else {
        folder = platform::path_from_utf8(args[0]);
    }

    fs::path bundle;
    try {
        bundle = run::build_bundle_for_folder(folder, {.last_in_process = true});
    } catch (const common::RunStop& stop) {
        platform::write_stderr_line(stop.what());
        return 1;
    } catch (const std::exception& error) {
        platform::write_stderr_line(std::string("Error: ") + error.what());
        return 2;
    }

    // The line is the run's result for whoever started it; a line that went nowhere is no success.
    if (!platform::write_stdout_line("Wrote: " + platform::utf8_from_path(bundle))) {
        platform::write_stderr_line(
            "Error: the result line could not be written to standard "
            "output; the bundle is " +
            platform::utf8_from_path(bundle));
        return 2;
    }
    // Opening is a courtesy: whether a viewer starts never changes the outcome.
    if (!platform::open_with_default_application(bundle)) {
        platform::open_with_command_interpreter(bundle);
    }
    return 0;
}
