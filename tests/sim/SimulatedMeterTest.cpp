// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>


#include <string>
#include <vector>

#include "platform/Utf8.h"
#include "platform/VirtualClockDriver.h"
#include "protocol/BNProtocol.h"
#include "sim/SimulatedMeter.h"

using sim::SimulatedMeter;
using sim::SimulatedMeterOptions;

namespace {

// The application's end of the cable, opened raw.
class Client {
public:
    // O_NONBLOCK lets received() stop when no bytes are waiting instead of blocking the test, and
    // O_NOCTTY keeps the port from becoming the test process's controlling terminal.
    explicit Client(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
        // Without raw mode the terminal would hold input back until a newline, which replies
        // ending in ';' never bring, and would echo the meter's own replies back to it as
        // commands. The current settings are fetched first because cfmakeraw only alters some of
        // their flags.
        termios raw{};
        ::tcgetattr(fd_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
    }
    ~Client() { ::close(fd_); }
    // Asks without waiting. POLLHUP is reported whether or not it is requested, so POLLIN alone is
    // enough in the events.
    bool sawHangUp() {
        pollfd watched{fd_, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP) != 0;
    }
    // The whole string must go out in one write; a short write, as when the terminal's buffer is
    // full, fails the test.
    void send(const std::string& commands) { EXPECT_EQ(::write(fd_, commands.data(), commands.size()), static_cast<ssize_t>(commands.size())); }
    // Joins whatever has arrived, so separate pieces can be told apart only by calling this
    // between steps of the clock. Gives an empty string when nothing is waiting.
    std::string received() {
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    int fd_;
};

class SimulatedMeterTest : public ::testing::Test {
protected:
    // Runs the work that is due but does not move the clock on, so a reply with a delay is not in
    // the result.
    std::string ask(Client& client, const std::string& command) {
        client.send(command);
        driver.runUntilIdle();
        return client.received();
    }
    platform::VirtualClockDriver driver;
};

TEST_F(SimulatedMeterTest, AnswersLikeAMeterAndRemembersItsSettings) {
    SimulatedMeter meter({.forwardWatts = 12.5f, .reverseWatts = 0.5f, .version = "2.1"});
    Client client(meter.portPath());
    // Order matters, since the commands change the meter: the second X shows the settings left by
    // M, N, 4 and 9, and the second B shows the range chosen by 3. The version "2.1" comes back
    // padded with a space to four characters.
    const std::pair<const char*, const char*> exchange[] = {
        {"V", "V2.1 ;"},  {"F", "F12.5;"}, {"R", "R0.50;"}, {"B", "B200;"}, {"C", "C200;"},   // 12.5 W fits 14 W
        {"X", "XAAMM0;"}, {"M", "OK;"},    {"N", "OK;"},    {"4", "OK;"},   {"9", "OK;"},
        {"X", "XPPSF0;"}, {"3", "A3;"},    {"B", "B300;"},  {"1", "A1;"},   {"0", "A2;"},
        {"W", "OK;"},     {"Z", "ER;"},
    };
    for (const auto& [command, reply] : exchange) EXPECT_EQ(ask(client, command), reply) << command;
    EXPECT_EQ(meter.flashWrites(), 1);
    EXPECT_EQ(meter.transcriptText(), "VFRBCXMN49X3B10WZ");
}

TEST_F(SimulatedMeterTest, EveryCommandGetsOneFrameOfAtLeastThreeCharacters) {
    SimulatedMeter meter;
    // Covers the 7-bit codes except NUL, and calls replyTo directly, so neither a client nor the
    // clock takes part.
    for (int code = 1; code < 128; ++code) {
        const std::string reply = meter.replyTo(static_cast<char>(code));
        EXPECT_GE(reply.size(), kBNMinimumFrameLength) << code;
        EXPECT_EQ(reply.back(), kBNFrameTerminator) << code;
        // The first terminator must also be the last character, so a reply cannot hold two frames:
        // in "ER;" it is found at 2, and the size is 3.
        EXPECT_EQ(reply.find(kBNFrameTerminator), reply.size() - 1) << code;
    }
}

TEST_F(SimulatedMeterTest, AutomaticRangingPicksTheSmallestRangeThatHoldsTheForwardPower) {
    SimulatedMeter meter;
    // The pairs sit on either side of each limit: 1.4 W stays in range 1 and 1.5 W moves to 2,
    // 14.0 W stays in 2 and 14.1 W moves to 3.
    const std::pair<float, char> cases[] = {{0.0f, '1'}, {1.4f, '1'}, {1.5f, '2'}, {14.0f, '2'}, {14.1f, '3'}, {500.0f, '3'}};
    for (const auto& [watts, code] : cases) {
        meter.setForwardWatts(watts);
        EXPECT_EQ(meter.replyTo('B'), std::string("B") + code + "00;") << watts;
    }
}

TEST_F(SimulatedMeterTest, WaitsItsReplyDelayAndSplitsRepliesWhenAsked) {
    SimulatedMeter meter({.replyDelaySeconds = 0.5, .split = true});
    Client client(meter.portPath());
    EXPECT_EQ(ask(client, "F"), "");
    driver.advance(0.5);
    std::vector<std::string> pieces{client.received()};
    for (int i = 0; i < 3; ++i) {
        // The first piece comes when the delay ends, and each 2 ms step brings the next two
        // characters of "F0100;". The last read must be empty, which shows that nothing follows.
        driver.advance(0.002);
        pieces.push_back(client.received());
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"F0", "10", "0;", ""}));
}

TEST_F(SimulatedMeterTest, FallsSilentAfterItsCommandCountButKeepsListening) {
    SimulatedMeter meter({.silentAfter = 2});
    Client client(meter.portPath());
    EXPECT_EQ(ask(client, "V"), "V1.0a;");
    EXPECT_EQ(ask(client, "F"), "F0100;");
    EXPECT_EQ(ask(client, "R"), "");
    EXPECT_EQ(meter.transcriptText(), "VFR");
}

TEST_F(SimulatedMeterTest, KeepsOnlyTheLastCommandsButCountsThemAll) {
    SimulatedMeter meter({.silentAfter = 0});
    Client client(meter.portPath());
    // More than twice the kept length, so a transcript that was never trimmed would break the
    // upper bound below.
    const std::size_t total = 3 * SimulatedMeter::kKeptCommands + 7;
    std::string last;
    for (std::size_t sent = 0; sent < total;) {
        // The input goes in chunks of at most 1000 bytes, each taken in by the meter before the
        // next, because send() needs room for the whole chunk.
        const std::size_t n = std::min<std::size_t>(1000, total - sent);
        std::string chunk(n, 'F');
        if (sent + n == total) chunk.back() = 'Z';
        client.send(chunk);
        driver.runUntilIdle();
        sent += n;
    }
    EXPECT_EQ(meter.commandCount(), total);
    EXPECT_LE(meter.transcriptText().size(), 2 * SimulatedMeter::kKeptCommands);
    EXPECT_GE(meter.transcriptText().size(), SimulatedMeter::kKeptCommands);
    // The position counts from the first command ever received, not from the start of the kept
    // text, so it still holds after trimming.
    EXPECT_EQ(meter.transcriptSince(total - 3), "FFZ");
}

TEST_F(SimulatedMeterTest, GarbageRepliesAreFramesNoDecoderAccepts) {
    SimulatedMeter meter({.garbageEvery = 2, .seed = 7});
    Client client(meter.portPath());
    for (int i = 1; i <= 12; ++i) {
        const std::string reply = ask(client, "F");
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply.back(), ';');
        // Garbage still ends in ';', so it shows only by a wrong length or first letter. Replies
        // count from 1: the odd ones are proper and the even ones are garbage.
        const bool wellFormed = reply.size() == kBNForwardPowerFrame.length && reply[0] == 'F';
        EXPECT_EQ(wellFormed, i % 2 == 1) << i << ": " << reply;
    }
}

TEST_F(SimulatedMeterTest, PutsAByteThatIsNotUtf8IntoTheChosenReply) {
    SimulatedMeter meter({.invalidUtf8At = 2});
    Client client(meter.portPath());
    EXPECT_TRUE(platform::isValidUtf8(ask(client, "V")));
    EXPECT_FALSE(platform::isValidUtf8(ask(client, "F")));
    EXPECT_TRUE(platform::isValidUtf8(ask(client, "R")));
}

TEST_F(SimulatedMeterTest, HangsUpAfterAnsweringItsCommandCount) {
    SimulatedMeter meter({.hangUpAfter = 1});
    Client client(meter.portPath());
    EXPECT_EQ(ask(client, "V"), "V1.0a;");
    // This command arrives after the count is used up but before the port closes; closing needs
    // the clock to move, which ask() does not do.
    EXPECT_EQ(ask(client, "F"), "") << "answered after its count";
    EXPECT_FALSE(meter.isHungUp());
    driver.advance(0.01);
    EXPECT_TRUE(meter.isHungUp());
    EXPECT_TRUE(client.sawHangUp());
}

}  // namespace
