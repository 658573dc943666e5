// bench-stages: builds one bundle in process and prints how long each stage took.
//
// Usage: bench-stages <folder>
//
// Prints one line per stage, "stage <name> <seconds>", in the order the stages first ended; a
// stage that runs twice (merge, stamp and index, when the index estimate was wrong) is summed and
// its line says how many times it ran. Then "total <seconds>" and "bundle <path>".
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "platform/os.h"
#include "run/author.h"
#include "run/bundle_run.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: bench-stages <folder>\n");
        return 2;
    }
    run::AUTHOR = run::get_author();
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> order;
    std::map<std::string, std::pair<double, int>> spent;  // seconds, times run
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;

    run::RunOptions options;
    options.stage_finished = [&](const std::string& stage) {
        const Clock::time_point now = Clock::now();
        if (!spent.count(stage)) order.push_back(stage);
        auto& [seconds, runs] = spent[stage];
        seconds += std::chrono::duration<double>(now - last).count();
        ++runs;
        last = now;
    };
    try {
        const auto bundle =
            run::build_bundle_for_folder(platform::path_from_utf8(argv[1]), options);
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        for (const std::string& stage : order) {
            const auto& [seconds, runs] = spent[stage];
            std::printf("stage %-9s %8.3f%s\n", stage.c_str(), seconds,
                        runs > 1 ? ("  (ran " + std::to_string(runs) + " times)").c_str() : "");
        }
        std::printf("total %.3f\nbundle %s\n", total, platform::utf8_from_path(bundle).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-stages: %s\n", e.what());
        return 1;
    }
    return 0;
}
