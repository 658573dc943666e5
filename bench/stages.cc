// bench-stages: builds one bundle in process and prints how long each stage took.
//
// Usage: bench-stages <folder>
//
// Prints one line per stage, "stage <name> <seconds> <peak RSS MiB>", in the order the stages
// first ended; a stage that runs twice (merge, stamp and index, when the index estimate was wrong)
// is summed and its line says how many times it ran. The peak resident set is the stage's own:
// on Linux the high-water mark is read from /proc/self/status and reset after every stage, once
// malloc_trim has handed freed memory back (elsewhere it is the process's peak so far). Then "total
// <seconds>" and "bundle <path>".
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/os.h"
#include "run/author.h"
#include "run/bundle_run.h"

namespace {

// The peak resident set in KiB since the last reset, and a reset for the next stage.
long stage_peak_rss_kb() {
    long kb = -1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) kb = std::stol(line.substr(6));
    }
    if (kb < 0) {
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        return self.ru_maxrss;
    }
#if defined(__GLIBC__)
    // Freed memory stays in the process otherwise, and the next stage's peak would start there.
    malloc_trim(0);
#endif
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current RSS
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: bench-stages <folder>\n");
        return 2;
    }
    run::AUTHOR = run::get_author();
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> order;
    struct Spent {
        double seconds = 0;
        int runs = 0;
        long peak_rss_kb = 0;
    };
    std::map<std::string, Spent> spent;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;

    run::RunOptions options;
    options.stage_finished = [&](const std::string& stage) {
        const Clock::time_point now = Clock::now();
        if (!spent.count(stage)) order.push_back(stage);
        Spent& s = spent[stage];
        s.seconds += std::chrono::duration<double>(now - last).count();
        ++s.runs;
        s.peak_rss_kb = std::max(s.peak_rss_kb, stage_peak_rss_kb());
        last = Clock::now();  // leave the callback's own time out
    };
    try {
        const auto bundle =
            run::build_bundle_for_folder(platform::path_from_utf8(argv[1]), options);
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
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
