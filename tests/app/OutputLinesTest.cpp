// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/BNOutputLines.h"
#include "platform/VirtualClockDriver.h"
#include "support/EndsInAChild.h"

namespace {

// Standard output on a pipe of one page, or a small socket, that nobody
// reads, filled; the reading end is returned.
int fillStandardOutput(bool socket) {
    int ends[2];
    if (socket) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) ::_exit(2);
        const int size = 4096;
        ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        std::swap(ends[0], ends[1]);  // ends[1] writes, ends[0] reads, as with a pipe
    } else if (::pipe2(ends, 0) != 0 || ::fcntl(ends[1], F_SETPIPE_SZ, 4096) < 0) {
        ::_exit(2);
    }
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    const std::string page(4096, 'x');
    while (::write(STDOUT_FILENO, page.data(), page.size()) > 0) {}
    ::fcntl(STDOUT_FILENO, F_SETFL, 0);
    return ends[0];
}

// Everything the reading end holds now.
std::string readAll(int fd) {
    std::string all;
    char buffer[4096];
    for (pollfd more{fd, POLLIN, 0}; ::poll(&more, 1, 0) == 1 && (more.revents & POLLIN);) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
}

// A reader that falls behind never holds the writer (the run loop): the
// lines wait and go out in order, whole, once it reads again. Run in a
// child: the fault blocks forever.
TEST(OutputLinesTest, AFullOutputNeverHoldsTheWriterAndItsLinesFollowInOrder) {
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a socket" : "a pipe");
        EXPECT_TRUE(endsInAChild([socket] {
            const int reader = fillStandardOutput(socket);
            platform::VirtualClockDriver driver;
            BNOutputLines output(driver.runLoop());
            for (const char* line : {"connected", "reply 1", "reply 2"}) output.write(line);
            if (output.queuedBytes() == 0) ::_exit(3);  // nothing could have gone
            std::string read = readAll(reader);
            driver.runUntilIdle();
            read += readAll(reader);
            if (output.dropped() != 0 || read.substr(read.find_first_not_of('x')) != "connected\nreply 1\nreply 2\n") {
                ::_exit(1);
            }
        })) << "held by the full output, or its lines lost or reordered";
    }
}

// Past the bound, a line is dropped and counted, and the lines queued before it still go.
TEST(OutputLinesTest, PastItsBoundALineIsDroppedAndCounted) {
    EXPECT_TRUE(endsInAChild([] {
        const int reader = fillStandardOutput(false);
        platform::VirtualClockDriver driver;
        BNOutputLines output(driver.runLoop(), {}, 40);
        for (const char* line : {"first line, 18 b", "second line, 18 b", "third, dropped"}) output.write(line);
        if (output.dropped() != 1) ::_exit(1);
        std::string read = readAll(reader);
        driver.runUntilIdle();
        read += readAll(reader);
        if (read.substr(read.find_first_not_of('x')) != "first line, 18 b\nsecond line, 18 b\n") ::_exit(2);
        output.write("room again");
        if (output.dropped() != 1 || readAll(reader) != "room again\n") ::_exit(3);
    }));
}

// A reader that closes its end is told once; every line after it, and those queued, are dropped.
TEST(OutputLinesTest, AReaderThatClosesItsEndIsToldOnce) {
    EXPECT_TRUE(endsInAChild([] {
        ::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        if (::pipe2(ends, 0) != 0) ::_exit(2);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[0]);
        platform::VirtualClockDriver driver;
        int told = 0;
        BNOutputLines output(driver.runLoop(), [&told] { ++told; });
        output.write("reply");
        output.write("reply");
        driver.runUntilIdle();
        if (told != 1 || !output.isClosed() || output.dropped() != 2) ::_exit(1);
    }));
}

// With room, a line goes out as it is written, without a turn of the loop;
// at the quit path, what a reader never takes is dropped, not waited for.
TEST(OutputLinesTest, WithRoomALineGoesAtOnceAndTheQuitPathWaitsNoLongerThanItsLimit) {
    EXPECT_TRUE(endsInAChild([] {
        int ends[2];
        if (::pipe2(ends, 0) != 0) ::_exit(2);
        ::dup2(ends[1], STDOUT_FILENO);
        platform::VirtualClockDriver driver;
        BNOutputLines output(driver.runLoop());
        output.write("connected");
        if (readAll(ends[0]) != "connected\n") ::_exit(1);

        fillStandardOutput(false);
        BNOutputLines unread(driver.runLoop());
        unread.write("the last line");
        unread.finish(0.0);
        if (unread.dropped() != 1 || unread.queuedBytes() != 0) ::_exit(3);
    }));
}

}  // namespace
