// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "LinkTestFixture.h"
#include "link/BNPortHolder.h"
#include "link/BNPortProblems.h"
#include "sim/SimulatedMeter.h"
#include "support/ChildProcess.h"
#include "support/ProcessWide.h"

namespace {

using ExclusivePortTest = LinkTestFixture;

// The line settings of a pseudo-terminal's terminal side, read through its master.
termios lineOf(const sim::SimulatedMeter& meter) {
    termios line{};
    EXPECT_EQ(::tcgetattr(meter.masterDescriptor(), &line), 0);
    return line;
}

bool sameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b) &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// A second program on the meter's port would steal its replies: it is
// refused before it writes a byte or touches the line, and says who holds
// the port; the first keeps polling.
TEST_F(ExclusivePortTest, ASecondLinkOnTheSamePortIsRefusedAndTheFirstKeepsItsMeter) {
    sim::SimulatedMeter meter;
    connectVia(meter.portPath());
    termios marked = lineOf(meter);  // a mark the second would overwrite with its own line settings
    marked.c_cc[VTIME] = 7;
    ASSERT_EQ(::tcsetattr(meter.masterDescriptor(), TCSANOW, &marked), 0);
    const std::size_t heard = meter.commandCount();

    auto second = BNSerialControl::create(processLinkServices(), ports, false, meter.portPath());
    driver.runUntilIdle();
    EXPECT_EQ(second->serialControlState(), BNSerialControlStateDisconnected);
    EXPECT_EQ(meter.transcriptSince(heard), "") << "the second program wrote to the port";
    EXPECT_TRUE(sameLine(lineOf(meter), marked)) << "the second program changed the line settings";
    EXPECT_THAT(quiet.text(), testing::HasSubstr(meter.portPath() + " is in use by another program (PID " +
                                                 std::to_string(::getpid()) + ")"));
    ASSERT_EQ(second->scanFailures().size(), 1u);
    EXPECT_EQ(BNPortProblemForError(second->scanFailures()[0].error), BNPortProblem::busy);

    events.clear();
    link->pushCommand("F");
    driver.runUntilIdle();
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateReady);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"F0100;"});

    // Once the first lets go, the port is free again.
    link->scanSerialPortListForBrintle(std::vector<std::string>{});
    driver.runUntilIdle();
    second->scanSerialPortListForBrintle(std::vector<std::string>{meter.portPath()});
    driver.runUntilIdle();
    EXPECT_EQ(second->serialControlState(), BNSerialControlStateReady);
}

// The line settings found at opening are put back at closing, however the
// port is given up, so the next program finds the port as it was.
TEST_F(ExclusivePortTest, TheLineSettingsFoundAtOpeningArePutBackAtClosing) {
    struct Case {
        const char* name;
        std::function<void(sim::SimulatedMeter&)> giveUp;
    };
    const Case cases[] = {
        {"closed", [this](sim::SimulatedMeter&) { link->closeSerialPort(); }},
        {"lost",
         [this](sim::SimulatedMeter& meter) {
             meter.setSilent(true);
             link->pushCommand("F");
             driver.advance(BNSerialControl::kNoResponseSeconds);
         }},
        {"another port chosen", [this](sim::SimulatedMeter&) { link->setSerialPort("/dev/brintle-no-such-port"); }},
        {"destroyed", [this](sim::SimulatedMeter&) { link.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimulatedMeter meter;
        termios found = lineOf(meter);
        ::cfsetspeed(&found, B38400);
        found.c_lflag |= ICANON | ECHO;
        found.c_cc[VMIN] = 4;
        ASSERT_EQ(::tcsetattr(meter.masterDescriptor(), TCSANOW, &found), 0);
        found = lineOf(meter);

        connectVia(meter.portPath());
        ASSERT_FALSE(sameLine(lineOf(meter), found)) << "the link did not set its own line settings";
        c.giveUp(meter);
        driver.runUntilIdle();
        EXPECT_TRUE(sameLine(lineOf(meter), found));
    }
}

// The errno of an open of `path` by a process without the power to pass a
// terminal's exclusive mode (root has it: the child becomes nobody), 0 when it opened.
int openAsAnotherUser(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(255);
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// A program killed while it held the meter's pseudo-terminal (a watchdog's
// restart) must not lock out the next: the pseudo-terminal keeps its
// exclusive mode while its other side is open, so only the lock, which the
// kernel drops with the process, may keep others out. And "in use" is said
// only when a process holds it.
TEST_F(ExclusivePortTest, AHolderKilledLeavesAPseudoTerminalOpenableAndInUseIsSaidOnlyOfALiveHolder) {
    sim::SimulatedMeter meter;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(meter.portPath().c_str(), 0666), 0);
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto held = BNSerialControl::create(processLinkServices(), ports, false, meter.portPath());
        driver.runUntilIdle();
        const char mark = ::flock(::open(meter.portPath().c_str(), O_RDONLY | O_NOCTTY), LOCK_EX | LOCK_NB) != 0 ? '.' : '!';
        [[maybe_unused]] const auto said = ::write(ready[1], &mark, 1);
        ::pause();
        ::_exit(0);
    }
    char mark = 0;
    ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    ASSERT_EQ(mark, '.') << "the holder did not take the port";
    EXPECT_EQ(openAsAnotherUser(meter.portPath()), 0) << "a user's open passed the lock of a live holder, as it may";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_EQ(openAsAnotherUser(meter.portPath()), 0) << std::strerror(openAsAnotherUser(meter.portPath()))
                                                      << ": the holder's exclusive mode outlived it";
    connectVia(meter.portPath());
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateReady);
    link->closeSerialPort();

    // Another program's exclusive mode, left behind by it: busy, held by nobody.
    const int other = ::open(meter.portPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    ::close(other);
    EXPECT_EQ(openAsAnotherUser(meter.portPath()), EBUSY);
    const std::string said = BNDescribeOpenFailure(meter.portPath(), EBUSY);
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("in use by another program")));
    EXPECT_THAT(said, testing::HasSubstr("no process that can be seen has it open or locked"));
}

TEST_F(ExclusivePortTest, TheHolderOfAPortIsTheOwnerOfItsLockElseAnotherProcessThatHasItOpen) {
    sim::SimulatedMeter meter;
    EXPECT_EQ(BNPortHolder(meter.portPath()), std::nullopt) << "only this process has it open";

    ChildProcess opener({"/bin/sh", "-c", "exec 3<>\"$0\"; echo ready; exec sleep 30", meter.portPath()});
    ASSERT_EQ(opener.readLine(), "ready");
    EXPECT_EQ(BNPortHolder(meter.portPath()), opener.pid());

    ChildProcess locker({"/usr/bin/flock", "--exclusive", meter.portPath(), "/bin/sh", "-c", "echo ready; exec sleep 30"});
    ASSERT_EQ(locker.readLine(), "ready");
    EXPECT_EQ(BNPortHolder(meter.portPath()), locker.pid()) << "the lock's owner comes first";

    EXPECT_EQ(BNPortHolder("/dev/brintle-no-such-port"), std::nullopt);
}

}  // namespace
