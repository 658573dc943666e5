// bench-measure: runs one command and reports what it cost.
//
// Usage: bench-measure [-o result_file] -- program [arguments...]
//
// The program is found on PATH and run directly, without a shell, with the standard streams
// inherited. One line of key=value pairs goes to result_file (standard error without -o):
// wall_s, user_s, sys_s, cpu_s (user + sys), max_rss_kb (peak resident set of the program, from
// wait4) and exit (its exit status, or 128 + the signal that ended it). The exit status of
// bench-measure is the program's.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

int usage() {
    std::fprintf(stderr, "Usage: bench-measure [-o result_file] -- program [arguments...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* result_path = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            result_path = argv[++i];
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            return usage();
        }
    }
    if (i >= argc) return usage();
    std::vector<char*> child_argv(argv + i, argv + argc);
    child_argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("bench-measure: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(child_argv[0], child_argv.data());
        std::fprintf(stderr, "bench-measure: cannot run %s: %s\n", child_argv[0],
                     std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage_of_child{};
    while (wait4(pid, &status, 0, &usage_of_child) < 0) {
        if (errno != EINTR) {
            std::perror("bench-measure: wait4");
            return 2;
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double user = seconds(usage_of_child.ru_utime);
    const double sys = seconds(usage_of_child.ru_stime);

    char line[256];
    std::snprintf(line, sizeof line,
                  "wall_s=%.3f user_s=%.3f sys_s=%.3f cpu_s=%.3f max_rss_kb=%ld exit=%d\n", wall,
                  user, sys, user + sys, usage_of_child.ru_maxrss, exit_status);
    FILE* out = result_path ? std::fopen(result_path, "w") : stderr;
    if (!out) {
        std::perror("bench-measure: result file");
        return 2;
    }
    std::fputs(line, out);
    if (result_path) std::fclose(out);
    return exit_status;
}
