// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/RigctldProcess.h"
#include "log/BNLog.h"
#include "platform/DescriptorPoll.h"
#include "platform/VirtualClockDriver.h"
#include "rig/BNRigctldClient.h"
#include "support/CapturedStderr.h"
#include "support/FreePort.h"
#include "support/PeerLoop.h"
#include "support/RigctldConnection.h"
#include "support/TemporaryHome.h"

namespace {

using namespace std::chrono_literals;

// A port that accepts connections (the kernel does, from its backlog) and
// never reads or answers; each accepted connection can be counted, and
// closed at once.
class SilentPeer {
public:
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        port_ = bindToAnyLoopbackPort(fd_);
        ::listen(fd_, 64);
    }
    ~SilentPeer() {
        for (const int accepted : accepted_) ::close(accepted);
        ::close(fd_);
    }
    int port() const { return port_; }
    // Takes the connections waiting; closes them at once when `hangUp`.
    int acceptWaiting(bool hangUp) {
        int count = 0;
        for (int accepted; (accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) {
            if (hangUp) {
                ::close(accepted);
            } else {
                accepted_.push_back(accepted);
            }
        }
        return count;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// The client in this process on the virtual clock, against real peers:
// minutes of polling and backoff take seconds.
class RigctldClientTest : public ::testing::Test {
protected:
    RigctldClientTest() { BNCloseLogFile(); }
    ~RigctldClientTest() override {
        client.reset();
        driver.runLoop().cancelAllPerformRequests();
        BNCloseLogFile();
    }

    BNRigctldClient& startClient(int port) {
        client = std::make_unique<BNRigctldClient>(BNRigctldAddress{"localhost", port});
        return *client;
    }

    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    PeerLoop peers{driver, 0.05, 0.25};
    std::unique_ptr<BNRigctldClient> client;
};

TEST_F(RigctldClientTest, FrequencyAndPttFollowTheRadio) {
    if (!RigctldProcess::isInstalled()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    const int port = freePort();
    RigctldProcess rigctld(port);
    ASSERT_TRUE(rigctld.isRunning());
    auto& rig = startClient(port);
    ASSERT_TRUE(peers.runUntil([&] { return rig.frequency() && rig.transmitting(); }, 2.0)) << log.text();
    EXPECT_TRUE(rig.isConnected());
    EXPECT_EQ(rig.transmitting(), false);

    RigctldConnection operatorSide(port);
    ASSERT_TRUE(operatorSide.isConnected());
    ASSERT_EQ(operatorSide.ask("F 14074000"), "RPRT 0");
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    // About once a second.
    EXPECT_TRUE(peers.runUntil([&] { return rig.frequency() == 14'074'000 && rig.transmitting() == true; }, 1.1))
        << "frequency " << rig.frequency().value_or(-1);
}

TEST_F(RigctldClientTest, UnkeyTurnsThePttOffAndChecksThatItIsOff) {
    if (!RigctldProcess::isInstalled()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    const int port = freePort();
    RigctldProcess rigctld(port);
    ASSERT_TRUE(rigctld.isRunning());
    RigctldConnection operatorSide(port);
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    auto& rig = startClient(port);
    ASSERT_TRUE(peers.runUntil([&] { return rig.transmitting() == true; }, 2.0)) << log.text();

    std::optional<std::optional<bool>> checked;
    rig.unkey([&](std::optional<bool> transmitting) { checked = transmitting; });
    // No time passes: "T 0" and "t" go out at once, whatever poll is on its way.
    ASSERT_TRUE(peers.runUntil([&] { return checked.has_value(); }));
    EXPECT_EQ(*checked, false);
    EXPECT_EQ(rig.transmitting(), false);
    EXPECT_EQ(operatorSide.ask("t"), "0") << "the radio still transmits";
}

// A listener whose queue is full takes no further connection: the attempt
// neither succeeds nor fails, and is given up after 5 s, said once.
TEST_F(RigctldClientTest, AConnectionThatNeverCompletesIsGivenUpAfterFiveSeconds) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int port = bindToAnyLoopbackPort(listener);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fillers.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    auto& rig = startClient(port);
    peers.live(4.0);
    EXPECT_EQ(log.count("no answer to the connection within 5 s"), 0u) << log.text();
    peers.live(2.0);
    EXPECT_EQ(log.count("cannot reach rigctld at localhost:" + std::to_string(port) +
                        ": no answer to the connection within 5 s"),
              1u)
        << log.text();
    EXPECT_FALSE(rig.isConnected());
    for (const int filler : fillers) ::close(filler);
    ::close(listener);
}

TEST_F(RigctldClientTest, AnUnkeyWithoutAConnectionSaysSoAndAnswersUnknown) {
    SilentPeer nobody;  // bound and not listening: refused
    auto& rig = startClient(freePort());
    std::optional<std::optional<bool>> checked;
    rig.unkey([&](std::optional<bool> transmitting) { checked = transmitting; });
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(*checked, std::nullopt);
    EXPECT_EQ(log.count("cannot unkey the radio: rigctld at localhost:"), 1u) << log.text();
}

TEST_F(RigctldClientTest, ARigctldKilledAndStartedAgainIsLostAndFoundOnceEach) {
    if (!RigctldProcess::isInstalled()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    const int port = freePort();
    auto rigctld = std::make_unique<RigctldProcess>(port);
    ASSERT_TRUE(rigctld->isRunning());
    auto& rig = startClient(port);
    ASSERT_TRUE(peers.runUntil([&] { return rig.frequency().has_value(); }, 2.0)) << log.text();

    rigctld->kill();
    ASSERT_TRUE(peers.runUntil([&] { return !rig.isConnected(); }, 4.0));
    EXPECT_EQ(rig.frequency(), std::nullopt) << "a lost radio's frequency is unknown, not the last one";
    EXPECT_EQ(rig.transmitting(), std::nullopt);
    peers.live(20.0);  // tries at 1, 3, 7 and 15 s, all refused
    EXPECT_EQ(log.count("lost the radio at rigctld at localhost:" + std::to_string(port)), 1u) << log.text();
    EXPECT_EQ(log.count("rigctld at"), 1u) << "each refused try said again:\n" << log.text();

    rigctld = std::make_unique<RigctldProcess>(port);
    ASSERT_TRUE(rigctld->isRunning());
    // The next try is due 31 s after the loss, 16 s after the last.
    EXPECT_TRUE(peers.runUntil([&] { return rig.frequency().has_value(); }, 17.0)) << log.text();
    EXPECT_EQ(log.count("rigctld at localhost:" + std::to_string(port) + " answers again"), 1u) << log.text();
}

// Before the reply timeout, a rigctld that accepted and never answered kept
// the client waiting for ever; nothing in it may wait for the peer.
TEST_F(RigctldClientTest, ARigctldThatNeverAnswersIsLeftAndTriedAgainWithBackoff) {
    SilentPeer peer;
    auto& rig = startClient(peer.port());
    int connections = 0;
    peers.live(240.0, [&] { connections += peer.acceptWaiting(false); }, 1.0);
    // A connection and 3 s without an answer each time, then 1, 2, 4 ... 60 s apart:
    // at 0, 4, 9, 16, 27, 46, 81, 144 and 207 s.
    EXPECT_GE(connections, 8);
    EXPECT_LE(connections, 10);
    EXPECT_FALSE(rig.isConnected());
    EXPECT_EQ(log.count("cannot use rigctld at localhost:" + std::to_string(peer.port()) + ": no answer within 3 s"), 1u)
        << log.text();
}

TEST_F(RigctldClientTest, AConnectionClosedAtOnceIsTriedAgainWithBackoffSaidOnce) {
    SilentPeer peer;
    auto& rig = startClient(peer.port());
    int connections = 0;
    peers.live(240.0, [&] { connections += peer.acceptWaiting(true); }, 1.0);
    // At 0, 1, 3, 7, 15, 31, 63, 123 and 183 s.
    EXPECT_GE(connections, 8);
    EXPECT_LE(connections, 10);
    EXPECT_FALSE(rig.isConnected());
    EXPECT_EQ(log.count("cannot use rigctld at localhost:" + std::to_string(peer.port())), 1u) << log.text();
    EXPECT_EQ(log.count("rigctld at"), 1u) << log.text();
}

}  // namespace
