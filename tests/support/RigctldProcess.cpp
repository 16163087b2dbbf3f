// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RigctldProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

// Starts rigctld in a forked child with its stderr on a pipe, and reads the trace there until it
// announces that it listens. If that does not come in time, the constructor calls kill(), so a
// positive pid_ afterwards means it was heard. kill() reaps the child and resets pid_, which makes
// a second call harmless.
constexpr const char* kProgram = "/usr/bin/rigctld";

// Its trace level is the only one that says when it listens; the trace goes
// to a pipe read until then, and closed after: the child ignores SIGPIPE.
bool readUntilListening(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (text.find("listening on port") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(got));
        // Bounds the memory a long trace takes; the last 100 characters stay so that a phrase
        // split between two reads is still found.
        if (text.size() > 1'000'000) text.erase(0, text.size() - 100);
    }
    return true;
}

}  // namespace

bool RigctldProcess::isInstalled() { return ::access(kProgram, X_OK) == 0; }

RigctldProcess::RigctldProcess(int port) {
    int trace[2];
    if (::pipe2(trace, O_CLOEXEC) != 0) return;
    const std::string portText = std::to_string(port);
    const pid_t pid = ::fork();
    // An ignored signal stays ignored across exec, so the setting reaches rigctld.
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        ::dup2(trace[1], 2);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execl(kProgram, kProgram, "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", portText.c_str(), "-vvvvv",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(trace[1]);
    // With the parent's write end closed, a child that dies early ends the trace, and the wait
    // stops without using up its 10 s.
    pid_ = pid;
    const bool listening = pid > 0 && readUntilListening(trace[0]);
    ::close(trace[0]);
    if (!listening) kill();
}

void RigctldProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}
