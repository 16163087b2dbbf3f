// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Starts a program with posix_spawn, its stdout on a pipe and its stderr in a file. readLine()
// keeps the bytes after a newline in pending_ for the next call. The first wait stores the result
// in status_, which later waits return and which tells the destructor whether the child must still
// be killed and reaped.
extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const std::string& stderrPath) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the program; the copy that dup2 puts on 1 lacks
    // the flag and survives.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // The map holds one entry for a name, so a given value replaces the inherited one.
    for (const auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);

    // These pointers lead into args and envText, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> argv, envp;
    std::vector<std::string> args = arguments;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // PATH is not searched: the first argument must be there and be the program's path.
    const int spawned = ::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
}

ChildProcess::~ChildProcess() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    ::close(stdout_);
}

void ChildProcess::closeOutput() {
    ::close(stdout_);
    // Keeps the destructor from closing a number that may have been reused since.
    stdout_ = -1;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Looked for before the deadline, so a line already buffered is returned even with a zero
        // limit.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd watched{stdout_, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::read(stdout_, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

void ChildProcess::signal(int number) { ::kill(pid_, number); }

int ChildProcess::wait() {
    rusage usage{};
    return waitWithUsage(usage);
}

int ChildProcess::waitWithUsage(rusage& usage) {
    // A child can be reaped only once; a repeated call leaves `usage` untouched.
    if (status_) return *status_;
    int status = 0;
    ::wait4(pid_, &status, 0, &usage);
    // Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *status_;
}

void ChildProcess::limitUnreadOutput(int bytes) { ::fcntl(stdout_, F_SETPIPE_SZ, bytes); }
