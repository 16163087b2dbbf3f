// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>

#include "LinkTestFixture.h"
#include "link/BNPortProblems.h"
#include "link/BNReplyBuffer.h"
#include "platform/UserDefaults.h"
#include "sim/PseudoTerminal.h"
#include "support/ProcessWide.h"

namespace {

// Plays the meter through a pseudo-terminal: a test writes reply bytes to the master side and
// reads back from it what the link has sent. connect() leaves the link in the Ready state; tests
// about opening or refusing a port skip it and call openSerialPort() themselves.
class SerialPortTest : public LinkTestFixture {
protected:
    SerialPortTest() { createLink(); }

    // Connects the link to the test's own pseudo-terminal, which answers the
    // probe; the test then plays the meter byte by byte.
    void connect() {
        // With the pseudo-terminal as the sole entry in the list, the scan has one candidate and
        // cannot reach real hardware.
        ports->ports = std::vector<std::string>{meter.terminalPath()};
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
        // Draining the probe here also keeps its V out of the later checks of what a command put
        // on the line.
        ASSERT_EQ(drainMaster(meter.masterDescriptor()), "V");
        writeMaster(meter.masterDescriptor(), "V1.0a;");
        driver.runUntilIdle();
        ASSERT_EQ(link->serialControlState(), BNSerialControlStateReady);
        // Whatever connecting posted is dropped, so that eventNames() lists just what the test
        // itself provokes.
        events.clear();
    }

    sim::PseudoTerminal meter;
};

TEST_F(SerialPortTest, OpensWithTheMetersLineSettings) {
    ASSERT_TRUE(link->openSerialPort(meter.terminalPath()));
    const int fd = link->serialDescriptor();
    // A descriptor of 0 means that no port is open, as the failed opens below expect, so an open
    // port must be above it.
    ASSERT_GT(fd, 0);
    EXPECT_EQ(link->serialPort(), meter.terminalPath());

    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // The access mode is a field of values and not a single flag, so it is masked out and compared
    // whole.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);

    termios line{};
    ASSERT_EQ(::tcgetattr(fd, &line), 0);
    EXPECT_EQ(::cfgetispeed(&line), B9600);
    EXPECT_EQ(::cfgetospeed(&line), B9600);
    // On Linux CS8 sets both bits of CSIZE, so a plain bit test would accept CS6 and CS7 as well.
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(line.c_cflag & CREAD);
    EXPECT_FALSE(line.c_cflag & PARENB) << "no parity";
    EXPECT_FALSE(line.c_cflag & CSTOPB) << "one stop bit";
    EXPECT_FALSE(line.c_cflag & CRTSCTS) << "no hardware flow control";
    // With CLOCAL clear the modem status lines are heeded, and with HUPCL clear the last close
    // does not lower the modem control lines.
    EXPECT_FALSE(line.c_cflag & CLOCAL);
    EXPECT_FALSE(line.c_cflag & HUPCL);
    // The whole word is compared, so a flag left over from the terminal's defaults, such as ICRNL,
    // which rewrites bytes, or IXON, which swallows some, fails the test.
    EXPECT_EQ(line.c_iflag, static_cast<tcflag_t>(INPCK)) << "no software flow control, nothing else";
    EXPECT_EQ(line.c_oflag, 0u);
    EXPECT_EQ(line.c_lflag, 0u);
    // In non-canonical mode these two govern a read: at least one byte, and a timer between bytes
    // of 3 tenths of a second.
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 3);
}

TEST_F(SerialPortTest, AFailedOpenLogsTwiceWithAdviceAndLeavesNoPortOpen) {
    // A port is opened first so that the failed open has one to lose: the descriptor must go to 0
    // and not stay on the earlier port.
    ASSERT_TRUE(link->openSerialPort(meter.terminalPath()));
    EXPECT_FALSE(link->openSerialPort("/dev/brintle-no-such-port"));
    EXPECT_EQ(link->serialDescriptor(), 0);
    EXPECT_FALSE(link->closeSerialPort()) << "nothing should be open";

    // Level 0 shows only the advice; the two level-2 lines need level 2.
    const std::string text = quiet.text();
    EXPECT_THAT(text, testing::HasSubstr("cannot open /dev/brintle-no-such-port: no such device; is the meter plugged in?"));
    platform::UserDefaults::standard().setObject(2, "loggingLevel");
    driver.advance(61.0);  // past the minute in which a repeated line is only counted
    // Marks where the first attempt's output ends, so that the pattern below is held against the
    // second attempt alone.
    const auto before = quiet.text().size();
    link->openSerialPort("/dev/brintle-no-such-port");
    // MatchesRegex has to match from the first character to the last, so the order of the three
    // messages is fixed too.
    EXPECT_THAT(quiet.text().substr(before),
                testing::MatchesRegex(
                    "-\\[BNSerialControl openSerialPort:\\]:[0-9]+ - opening port /dev/brintle-no-such-port\n"
                    "-\\[BNSerialControl openSerialPort:\\]:[0-9]+ - open of /dev/brintle-no-such-port returned -1, "
                    "No such file or directory\n"
                    "-\\[BNSerialControl openSerialPort:\\]:[0-9]+ - cannot open .*\n"));
}

// Opening succeeds here and applying the line settings fails, which reaches the path where a
// descriptor already exists and has to be given back.
TEST_F(SerialPortTest, RefusedLineSettingsCloseThePortAgain) {
    EXPECT_FALSE(link->openSerialPort("/dev/null"));  // opens, but is no terminal
    EXPECT_EQ(link->serialDescriptor(), 0);
    EXPECT_THAT(quiet.text(), testing::HasSubstr("cannot use /dev/null: it is not a serial port"))
        << "said at level 0";
    platform::UserDefaults::standard().setObject(1, "loggingLevel");
    // The same failure is provoked again for its technical lines. The searches run over the whole
    // text, so it does no harm if the advice, repeated within the minute, is merely counted.
    link->openSerialPort("/dev/null");
    EXPECT_THAT(quiet.text(), testing::HasSubstr("-[BNSerialControl setupSerial]"));
    EXPECT_THAT(quiet.text(), testing::HasSubstr("tcsetattr on /dev/null returned -1, "));
    // Calling back() on an empty list is undefined, so the test must stop here if no failure was
    // recorded.
    ASSERT_FALSE(link->scanFailures().empty());
    EXPECT_EQ(BNPortProblemForError(link->scanFailures().back().error), BNPortProblem::notSerialPort);
}

TEST_F(SerialPortTest, AnEmptyNamedPortIsSaidNotToBeASerialPortAndTheRememberedOneIsKept) {
    // The fixture's link goes first, so that nothing it does while being destroyed can touch the
    // preference planted next.
    link.reset();
    platform::UserDefaults::standard().setObject("/dev/ttyUSB7", "kSerialPort");
    link = BNSerialControl::create(processLinkServices(), ports, true, std::string());
    driver.runUntilIdle();
    EXPECT_THAT(quiet.text(), testing::HasSubstr("cannot use \"\": an empty name is not a serial port"));
    ASSERT_EQ(link->scanFailures().size(), 1u);
    EXPECT_EQ(BNPortProblemForError(link->scanFailures().back().error), BNPortProblem::notSerialPort);
    // Destroying the link before the check means that a preference written during teardown would
    // be noticed as well.
    link.reset();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("kSerialPort"), "/dev/ttyUSB7");
}

TEST_F(SerialPortTest, SendCommandRefusesWithoutAPortOrWithMoreThanOneCharacter) {
    platform::UserDefaults::standard().setObject(3, "loggingLevel");
    EXPECT_FALSE(link->sendCommand("F"));
    ASSERT_TRUE(link->openSerialPort(meter.terminalPath()));
    // Opening a new port outside a scan also schedules a probe of it; not wanted here.
    driver.runLoop().cancelPerformRequests(link.get(), "_checkNextSerialPort");
    EXPECT_FALSE(link->sendCommand("FR"));
    EXPECT_FALSE(link->sendCommand(""));
    // This zero holds only because the probe scheduled by the open was cancelled above.
    EXPECT_EQ(driver.runLoop().pendingCallCount(), 0u) << "a refused send armed a timer";
    EXPECT_EQ(drainMaster(meter.masterDescriptor()), "");

    EXPECT_TRUE(link->sendCommand("F"));
    EXPECT_EQ(drainMaster(meter.masterDescriptor()), "F");
    // The accepted send arms one timer, the counterpart of the zero after the refused ones.
    EXPECT_EQ(driver.runLoop().pendingCallCount(), 1u);
    const std::string log = quiet.text();
    // The lines of the whole test are counted at level 3, so adding or removing a message on the
    // open or send path changes this number.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5);
    EXPECT_THAT(log, testing::HasSubstr(" - attempting to send command with no device open\n"));
    EXPECT_THAT(log, testing::HasSubstr(" - sending F to " + meter.terminalPath() + "\n"));
}

TEST_F(SerialPortTest, ClosingEmptiesTheQueueEvenWithNothingOpen) {
    connect();
    link->pushCommand("F");  // sent
    link->pushCommand("R");  // queued
    EXPECT_TRUE(link->closeSerialPort());
    // R was still waiting in the queue, so an empty pop shows that closing dropped it.
    EXPECT_FALSE(link->popCommand().has_value());

    // The state is set by hand, as if a command were still unanswered, so that B is queued and not
    // sent. Closing then returns false because no port is open, yet must empty the queue all the
    // same.
    link->setSerialControlState(BNSerialControlStateAwaitingResponse);
    link->pushCommand("B");
    EXPECT_FALSE(link->closeSerialPort());
    EXPECT_FALSE(link->popCommand().has_value());
}

TEST_F(SerialPortTest, AFloodIsSaidOncePerExchangeAndHoldsNoMoreThanAFrame) {
    platform::UserDefaults::standard().setObject(1, "loggingLevel");
    connect();
    for (int exchange = 0; exchange < 2; ++exchange) {
        ASSERT_TRUE(link->pushCommand("F"));
        driver.runUntilIdle();
        drainMaster(meter.masterDescriptor());
        // Each exchange takes 200,000 bytes in chunks of 1,000. The link reads each chunk before
        // the next is written, because a pseudo-terminal buffers only a limited amount.
        for (int i = 0; i < 200; ++i) {
            writeMaster(meter.masterDescriptor(), std::string(1000, 'x'));
            driver.runUntilIdle();
        }
        writeMaster(meter.masterDescriptor(), "F0100;");
        driver.runUntilIdle();
        driver.advance(61.0);  // past the minute in which a repeated line is only counted
    }
    // What survives each flood is 28 characters: the 22 newest x and the 6 of the reply. The
    // oldest bytes make room for the new ones.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{std::string(22, 'x') + "F0100;", std::string(22, 'x') + "F0100;"}));
    const std::string log = quiet.text();
    std::size_t said = 0;
    // The search resumes one character past the last find, so each notice is counted once. Two
    // exchanges must give two, though bytes are discarded on many turns.
    for (auto at = log.find("discarding bytes from"); at != std::string::npos; at = log.find("discarding bytes from", at + 1)) ++said;
    EXPECT_EQ(said, 2u) << log.substr(0, 2000);
}

TEST(ReplyBufferTest, TenMegabytesWithoutAnEndLeaveAFrameAtMost) {
    BNReplyBuffer buffer;
    const std::vector<std::uint8_t> chunk(4096, 'x');
    std::size_t discarded = 0;
    for (int i = 0; i < 2560; ++i) discarded += buffer.append(chunk);
    EXPECT_EQ(buffer.text().size(), BNReplyBuffer::kCapacity - 1);
    // A byte is either held or reported as discarded: 2,560 chunks of 4,096 make 10,485,760 bytes,
    // less the kCapacity - 1 still in the buffer.
    EXPECT_EQ(discarded, 2560u * 4096u - (BNReplyBuffer::kCapacity - 1));
    EXPECT_FALSE(buffer.holdsFrame());
}

// One row of the table: what the meter sends after the link has sent F, and what must come of it.
struct FramingCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<std::string> arrivals;  // each arrives on a turn of its own
    std::vector<std::string> replies;   // what the link posts
    bool timesOut;                      // the command's timer still ends the exchange
};

class FramingTest : public SerialPortTest, public testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, FramesRepliesFromWhatArrives) {
    const FramingCase& c = GetParam();
    connect();
    ASSERT_TRUE(link->pushCommand("F"));
    driver.runUntilIdle();
    ASSERT_EQ(drainMaster(meter.masterDescriptor()), "F");

    // The loop runs until idle after each piece, so the pieces reach the link as separate reads
    // and are not merged into one.
    for (const auto& bytes : c.arrivals) {
        writeMaster(meter.masterDescriptor(), bytes);
        driver.runUntilIdle();
    }
    // Compared before the clock moves, so that nothing posted by the timeout can mix in.
    EXPECT_EQ(eventNames(), c.replies);

    // An accepted reply has already ended the exchange and the link stays Ready. Otherwise the
    // timer runs out now and leaves it Disconnected.
    driver.advance(BNSerialControl::kNoResponseSeconds);
    EXPECT_EQ(link->serialControlState(),
              c.timesOut ? BNSerialControlStateDisconnected : BNSerialControlStateReady);
}

// The rows show these rules: held text is posted when it ends in a semicolon and has at least
// three characters, so "ab;" is posted while "x;" is dropped. Two replies in one arrival come out
// as one event, and a byte after the semicolon holds the text back. A character may be split
// across arrivals, but an invalid byte blocks posting until a flood pushes it out at the front.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, FramingTest,
    testing::Values(
        FramingCase{"whole", {"F0100;"}, {"F0100;"}, false},
        FramingCase{"split", {"F0", "10", "0;"}, {"F0100;"}, false},
        FramingCase{"two_in_one_arrival", {"F0100;R0004;"}, {"F0100;R0004;"}, false},
        FramingCase{"bytes_after_the_end", {"F0100;x"}, {}, true},
        FramingCase{"semicolon_alone", {";"}, {}, true},
        FramingCase{"one_character_then_end", {"x;"}, {}, true},
        FramingCase{"discarded_then_whole", {"x;", "F0100;"}, {"F0100;"}, false},
        FramingCase{"three_characters", {"ab;"}, {"ab;"}, false},
        FramingCase{"invalid_utf8_blocks_until_close", {"F\xFF", "0100;", "R0004;"}, {}, true},
        FramingCase{"utf8_across_arrivals", {"V\xC3", "\xA9xy;"}, {"V\xC3\xA9xy;"}, false},
        // A stream without an end keeps only what the longest frame could take.
        FramingCase{"flood_without_an_end", {std::string(3000, 'x'), std::string(3000, 'y')}, {}, true},
        FramingCase{"flood_then_an_end", {std::string(3000, 'x'), "F0100;"}, {std::string(22, 'x') + "F0100;"}, false},
        FramingCase{"invalid_utf8_flushed_out_by_a_flood", {"\xFF", std::string(3000, 'x') + "F0100;"},
                    {std::string(22, 'x') + "F0100;"}, false}),
    [](const testing::TestParamInfo<FramingCase>& param) { return param.param.name; });

}  // namespace
