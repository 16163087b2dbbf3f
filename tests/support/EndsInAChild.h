// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

// Runs `work` in a forked child and tells whether it came to its end. A
// fault that blocks forever (a FIFO opened without O_NONBLOCK) then fails
// one test instead of hanging the suite; the limit only catches such a hang.
inline bool endsInAChild(const std::function<void()>& work, std::chrono::seconds limit = std::chrono::seconds(10)) {
    int done[2];
    if (::pipe(done) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(done[0]);
        work();
        const char end = '.';
        ::_exit(::write(done[1], &end, 1) == 1 ? 0 : 1);
    }
    ::close(done[1]);
    pollfd watched{done[0], POLLIN, 0};
    char end = 0;
    const bool ended = ::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 1 &&
                       ::read(done[0], &end, 1) == 1;
    ::close(done[0]);
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
