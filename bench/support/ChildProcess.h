// What the side-by-side benches share: the CPU and wall time of another program run to its end, and the
// median of repeated runs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tunavo::bench {

// What a program run to its end took: user plus system CPU seconds (every thread, from wait4) and wall
// seconds from its start to its end; both negative (said on stderr, after the bench's name) when it could
// not run or failed.
struct ChildTimes {
    double cpu = -1;
    double wall = -1;
};

// Runs the program (found on PATH) to its end, its output thrown away.
inline ChildTimes childTimes(const char* bench, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", bench, argv[0], std::strerror(error));
        return {};
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::fprintf(stderr, "%s: lost %s: %s\n", bench, argv[0], std::strerror(errno));
        return {};
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: %s ended with status %d\n", bench, argv[0], status);
        return {};
    }
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), wall};
}

// The CPU seconds of childTimes alone.
inline double childCpuSeconds(const char* bench, const std::vector<std::string>& arguments) {
    return childTimes(bench, arguments).cpu;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace tunavo::bench
