// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "app/BNOutputLines.h"
#include "support/EndsInAChild.h"

namespace {

// Standard output on a pipe of one page that nobody reads, filled.
int fillStandardOutput() {
    int pipe[2];
    if (::pipe2(pipe, 0) != 0 || ::fcntl(pipe[1], F_SETPIPE_SZ, 4096) < 0) ::_exit(2);
    ::dup2(pipe[1], STDOUT_FILENO);
    ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    const std::string page(4096, 'x');
    while (::write(STDOUT_FILENO, page.data(), page.size()) > 0) {}
    ::fcntl(STDOUT_FILENO, F_SETFL, 0);
    return pipe[0];
}

int pendingStopSignal() {
    const int fd = ::eventfd(1, 0);  // readable, as the signal descriptor is once a signal came
    if (fd < 0) ::_exit(2);
    return fd;
}

// A reader that stops reading holds the next line, but not a stop: with a
// stop signal pending and the output full, the line is dropped and the run
// loop can take the signal. Run in a child: the fault blocks forever.
TEST(OutputLinesTest, AFullOutputGivesWayToAStopSignal) {
    EXPECT_TRUE(endsInAChild([] {
        fillStandardOutput();
        BNOutputLines output(pendingStopSignal());
        output.write("a line");
        output.write("and another");
        if (output.dropped() != 2) ::_exit(1);
    })) << "held by the full output with a stop signal pending";
}

// With room, lines go out, a stop signal pending or not: a quitting program
// still says how it ended.
TEST(OutputLinesTest, WithRoomEveryLineIsWritten) {
    EXPECT_TRUE(endsInAChild([] {
        int pipe[2];
        if (::pipe2(pipe, 0) != 0) ::_exit(2);
        ::dup2(pipe[1], STDOUT_FILENO);
        BNOutputLines output(pendingStopSignal());
        output.write("connected");
        BNOutputLines noSignals(-1);
        noSignals.write("reply");
        char written[64] = {};
        const ssize_t size = ::read(pipe[0], written, sizeof written - 1);
        if (output.dropped() != 0 || std::string(written, size > 0 ? static_cast<std::size_t>(size) : 0) != "connected\nreply\n") {
            ::_exit(1);
        }
    }));
}

}  // namespace
