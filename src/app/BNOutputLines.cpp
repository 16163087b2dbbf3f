// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNOutputLines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

void BNOutputLines::write(const std::string& line) {
    if (closed_ || stopping_ || !waitForRoom()) {
        ++dropped_;
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // With SIGPIPE ignored, a reader gone shows as EPIPE here.
    if (std::fflush(stdout) != 0 && errno == EPIPE) {
        closed_ = true;
        ++dropped_;
        if (whenClosed_) whenClosed_();
    }
}

// True when a line can go (or the output is a file, a terminal, closed);
// false once a stop signal is pending while the output is full.
bool BNOutputLines::waitForRoom() {
    pollfd watched[2] = {{STDOUT_FILENO, POLLOUT, 0}, {stopSignals_, POLLIN, 0}};
    const nfds_t count = stopSignals_ >= 0 ? 2 : 1;
    for (;;) {
        const int ready = ::poll(watched, count, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || watched[0].revents != 0) return true;  // room, or an error the write will meet
        if (count == 2 && watched[1].revents != 0) {
            stopping_ = true;  // the signal stays pending for the run loop to read
            return false;
        }
    }
}
