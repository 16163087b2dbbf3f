// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-program figures of `brintle-control --headless --simulate`: CPU time
// while polling, peak resident memory, and the time from start to the first
// snapshot with a forward reading. With "window" as third argument, the
// window on the offscreen platform instead (CPU and memory only); with
// "external", headless on brintle-meter-sim in a process of its own, so the
// figures are the application's alone, as with a real meter.
// Run: build/bench/headless_bench [seconds] [loggingLevel] [window|external]
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TemporaryHome.h"

extern char** environ;

int main(int argc, char** argv) {
    const std::string seconds = argc > 1 ? argv[1] : "60";
    const int level = argc > 2 ? std::stoi(argv[2]) : 0;
    const bool window = argc > 3 && std::string(argv[3]) == "window";
    const bool external = argc > 3 && std::string(argv[3]) == "external";
    if (window) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TemporaryHome home;  // settings and log in a temporary home, through the environment
    TemporaryHome::writeFile(home.settingsFile(), "{\"loggingLevel\": " + std::to_string(level) + "}");

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t meter = 0;
    const std::string port = (home.root() / "meter").string();
    if (external) {
        std::vector<std::string> meterArguments{BRINTLE_METER_SIM_PATH, "--link", port, "--moving"};
        std::vector<char*> meterArgv;
        for (auto& a : meterArguments) meterArgv.push_back(a.data());
        meterArgv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&meter, BRINTLE_METER_SIM_PATH, &quiet, nullptr, meterArgv.data(), environ) != 0) return 1;
        while (::access(port.c_str(), F_OK) != 0) ::usleep(10000);
    }
    char program[] = BRINTLE_CONTROL_PATH;
    std::vector<std::string> arguments{program, "--duration", seconds};
    if (external) {
        arguments.insert(arguments.end(), {"--port", port});
    } else {
        arguments.push_back("--simulate");
    }
    if (!window) arguments.insert(arguments.begin() + 1, "--headless");
    std::vector<char*> argvChild;
    for (auto& a : arguments) argvChild.push_back(a.data());
    argvChild.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, program, &actions, nullptr, argvChild.data(), environ) != 0) return 1;
    ::close(out[1]);

    std::string pending;
    double firstReading = -1.0;
    std::size_t snapshots = 0;
    char buffer[65536];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const auto line = nlohmann::json::parse(pending.substr(0, end));
            pending.erase(0, end + 1);
            ++snapshots;
            if (firstReading < 0 && line["forwardValue"].is_number() && line["forwardValue"].get<double>() != 0.0) {
                firstReading = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
        }
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (meter != 0) ::kill(meter, SIGTERM);
    std::printf("%s, loggingLevel %d, %.1f s: cpu %.3f s (%.3f%% of one core), peak RSS %ld KiB, "
                "first forward reading after %.3f s, %zu snapshots, exit %d\n",
                window ? "window" : external ? "headless on an external meter" : "headless", level, wall, cpu, 100.0 * cpu / wall, usage.ru_maxrss, firstReading, snapshots,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
