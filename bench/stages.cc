// bench-stages: builds one bundle in process and prints how long each stage took.
//
// Usage: bench-stages [--own-peaks | --keep-work-files <dir>] <folder>
//
// Prints one line per stage, "stage <name> <seconds> s <MiB> MiB peak", in the order the stages
// first ended; a stage that runs twice (merge, stamp and index, when the index estimate was wrong)
// is summed and its line says how many times it ran. Then "total <seconds>" and "bundle <path>".
//
// The peak is the process's highest resident set so far. With --own-peaks it is each stage's own:
// after every stage freed memory is handed back (mimalloc's mi_collect where the program has it,
// else glibc's malloc_trim) and Linux's high-water mark is reset (/proc/self/clear_refs). That
// makes later stages fault their memory in again, so take the times from a run without it.
//
// BENCH_THREADS, when set, is the number of threads drawing the cover sheets and page numbers
// (run::RunOptions::threads; by default one per processor the process may use).
//
// --keep-work-files copies the work files into dir before the run deletes them, so that the
// benchmark can time qpdf's own rewrite of each.
#include <dlfcn.h>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/work_files.h"
#include "platform/os/allocator.h"
#include "platform/os/os.h"
#include "run/author_name.h"
#include "run/bundle_run.h"

namespace {

// The peak resident set in KiB: Linux's high-water mark where it can be read, else getrusage's.
long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return self.ru_maxrss;
}

// With --own-peaks, freed memory goes back to the system at once (reset_peak_rss relies on it).
void hand_freed_memory_back_at_once() {
    using OptionSet = void (*)(int option, long value);
    if (auto set = reinterpret_cast<OptionSet>(dlsym(RTLD_DEFAULT, "mi_option_set"))) {
        // mimalloc's mi_option_decommit_delay and mi_option_segment_decommit_delay.
        constexpr int DECOMMIT_DELAY = 15, SEGMENT_DECOMMIT_DELAY = 23;
        set(DECOMMIT_DELAY, 0);
        set(SEGMENT_DECOMMIT_DELAY, 0);
    }
}

void reset_peak_rss() {
    // Freed memory stays in the process otherwise, and the next stage's peak would start there.
    using Collect = void (*)(bool force);
    if (auto collect = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "mi_collect"))) {
        collect(true);
    } else {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }
    std::ofstream("/proc/self/clear_refs") << "5";  // sets the high-water mark to the current RSS
}

struct Spent {
    double seconds = 0;
    int runs = 0;
    long peak_rss_kb = 0;
};

// Copies the files of the Bundle folder into dir but the hidden ones (the run's lock, temporary
// files).
void copy_work_files(const std::filesystem::path& bundle_folder, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (const auto& entry : std::filesystem::directory_iterator(bundle_folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') continue;
        std::filesystem::copy_file(entry.path(), dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool own_peaks = argc == 3 && std::strcmp(argv[1], "--own-peaks") == 0;
    const bool keep_work_files = argc == 4 && std::strcmp(argv[1], "--keep-work-files") == 0;
    if (argc != 2 && !own_peaks && !keep_work_files) {
        std::fprintf(stderr,
                     "Usage: bench-stages [--own-peaks | --keep-work-files <dir>] <folder>\n");
        return 2;
    }
    const char* folder = argv[argc - 1];
    // As the tool's own main does; --own-peaks undoes it.
    platform::keep_freed_memory_a_moment();
    if (own_peaks) hand_freed_memory_back_at_once();
    common::AUTHOR = run::get_author();
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> order;
    std::map<std::string, Spent> spent;
    if (own_peaks) reset_peak_rss();
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    double callback_seconds = 0;

    run::RunOptions options;
    options.last_in_process = true;  // as in the tool's own run
    if (const char* threads = std::getenv("BENCH_THREADS")) {
        options.threads = static_cast<unsigned>(std::strtoul(threads, nullptr, 10));
    }
    options.stage_finished = [&](const std::string& stage) {
        const Clock::time_point now = Clock::now();
        if (!spent.count(stage)) order.push_back(stage);
        Spent& s = spent[stage];
        s.seconds += std::chrono::duration<double>(now - last).count();
        ++s.runs;
        s.peak_rss_kb = std::max(s.peak_rss_kb, peak_rss_kb());
        if (own_peaks) reset_peak_rss();
        if (keep_work_files && stage == "assemble") {
            copy_work_files(std::filesystem::path(folder) / common::BUNDLE_FOLDER_NAME, argv[2]);
        }
        last = Clock::now();  // leave the callback's own time out
        callback_seconds += std::chrono::duration<double>(last - now).count();
    };
    try {
        const auto bundle = run::build_bundle_for_folder(platform::path_from_utf8(folder), options);
        const double total =
            std::chrono::duration<double>(Clock::now() - start).count() - callback_seconds;
        for (const std::string& stage : order) {
            const Spent& s = spent[stage];
            std::printf("stage %-9s %8.3f s %8.1f MiB peak%s\n", stage.c_str(), s.seconds,
                        s.peak_rss_kb / 1024.0,
                        s.runs > 1 ? ("  (ran " + std::to_string(s.runs) + " times)").c_str() : "");
        }
        std::printf("total %.3f\nbundle %s\n", total, platform::utf8_from_path(bundle).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-stages: %s\n", e.what());
        return 1;
    }
    return 0;
}
