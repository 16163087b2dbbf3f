// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "LinkTestFixture.h"
#include "link/BNReconnection.h"
#include "link/BNSystemConsole.h"
#include "link/BNUdevSerialPortMonitor.h"
#include "platform/UserDefaults.h"
#include "sim/SimulatedMeter.h"
#include "support/FakePortMonitor.h"
#include "support/ProcessWide.h"

namespace {

class ReconnectionTest : public LinkTestFixture {
protected:
    void startReconnection() { reconnection = std::make_unique<BNReconnection>(link, monitor); }
    ~ReconnectionTest() override { reconnection.reset(); }

    bool isConnected() const { return link->serialControlState() >= BNSerialControlStateReady; }

    std::shared_ptr<FakePortMonitor> monitor = std::make_shared<FakePortMonitor>();
    std::unique_ptr<BNReconnection> reconnection;
};

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

TEST_F(ReconnectionTest, AMeterPluggedInAfterTheLastWasPulledIsFoundAndNothingIsWatchedWhileConnected) {
    sim::SimulatedMeter first;
    connectVia(first.portPath());
    startReconnection();
    EXPECT_FALSE(monitor->isStarted()) << "watching while a meter is connected";

    first.hangUp();
    driver.advance(0.01);
    ASSERT_FALSE(isConnected());
    EXPECT_TRUE(monitor->isStarted());

    sim::SimulatedMeter second;
    monitor->plugIn(second.portPath());
    driver.advance(0.01);
    EXPECT_TRUE(isConnected());
    EXPECT_EQ(link->serialPort(), second.portPath());
    EXPECT_FALSE(monitor->isStarted());
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"disconnected", "scanning", "connected"}));
}

TEST_F(ReconnectionTest, TheLastConnectedPortIsProbedFirstAndAPortWithoutAMeterIsLeftAlone) {
    sim::SimulatedMeter last({.silentAfter = 1});  // answers the probe, then falls silent: lost
    connectVia(last.portPath());
    startReconnection();
    link->pushCommand("F");
    driver.advance(BNSerialControl::kNoResponseSeconds + 0.01);
    ASSERT_FALSE(isConnected());

    sim::SimulatedMeter other;
    const std::size_t lastBefore = last.commandCount();
    monitor->plugIn(other.portPath());
    monitor->plugIn(last.portPath());  // back, in the same turn
    driver.advance(0.01);
    EXPECT_EQ(last.commandCount(), lastBefore + 1) << "the last connected port was not probed first";
    EXPECT_EQ(other.commandCount(), 0u);
    driver.advance(BNSerialControl::kNoResponseSeconds);  // silent: the next one
    EXPECT_TRUE(isConnected());
    EXPECT_EQ(link->serialPort(), other.portPath());

    // A port with no meter is probed once, not again and again. (Made
    // first, so that it cannot take the lost port's name.)
    sim::SimulatedMeter mute({.silentAfter = 0});
    other.hangUp();
    driver.advance(0.01);
    monitor->plugIn(mute.portPath());
    driver.advance(60.0);
    EXPECT_EQ(mute.commandCount(), 1u);
    EXPECT_FALSE(isConnected());
}

// One lost reply or one byte of line noise loses the meter (three seconds
// without a reply); its port, still there, is probed again a second later.
TEST_F(ReconnectionTest, AMeterLostToOneBadExchangeIsFoundAgainOnItsPortASecondLater) {
    struct Case {
        const char* name;
        sim::SimulatedMeterOptions options;
        bool replyLost;
    };
    const Case cases[] = {
        {"one lost reply", {}, true},
        {"one byte of line noise that is not UTF-8", {.invalidUtf8At = 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimulatedMeter meter(c.options);
        connectVia(meter.portPath());
        startReconnection();
        const double start = driver.now();
        meter.setSilent(c.replyLost);
        link->pushCommand("F");
        driver.advance(BNSerialControl::kNoResponseSeconds);
        ASSERT_FALSE(isConnected());
        meter.setSilent(false);
        const std::size_t heard = meter.commandCount();
        driver.advance(BNReconnection::kFirstRetrySeconds - 0.01);
        EXPECT_EQ(meter.commandCount(), heard) << "probed too early";
        driver.advance(0.01);
        EXPECT_TRUE(isConnected());
        EXPECT_EQ(meter.transcriptSince(heard), "V");
        EXPECT_EQ(link->serialPort(), meter.portPath());
        EXPECT_EQ(eventNames(), (std::vector<std::string>{"disconnected", "scanning", "connected"}));
        EXPECT_DOUBLE_EQ(events.back().time - start, BNSerialControl::kNoResponseSeconds + BNReconnection::kFirstRetrySeconds);
        reconnection.reset();
        link.reset();
        events.clear();
    }
}

// A meter switched off for a long while: its port alone is probed, after 1,
// 2, 4 ... seconds, never more than a minute apart, until it answers.
TEST_F(ReconnectionTest, AMeterThatStaysSilentIsProbedOnItsPortLessAndLessOftenUntilItAnswers) {
    sim::SimulatedMeter meter;
    sim::SimulatedMeter other;
    std::vector<double> probes;
    meter.setCommandListener([&](char command) {
        if (command == 'V') probes.push_back(driver.now());
    });
    connectVia(meter.portPath());
    ports->ports = std::vector<std::string>{other.portPath(), meter.portPath()};
    startReconnection();
    probes.clear();
    meter.setSilent(true);
    link->pushCommand("F");
    driver.advance(BNSerialControl::kNoResponseSeconds);
    ASSERT_FALSE(isConnected());

    const double waits[] = {1, 2, 4, 8, 16, 32, 60, 60};
    double triedUntil = driver.now();
    for (const double wait : waits) {
        driver.advance(wait + BNSerialControl::kNoResponseSeconds);
        ASSERT_FALSE(probes.empty());
        EXPECT_DOUBLE_EQ(probes.back() - triedUntil, wait);
        triedUntil = probes.back() + BNSerialControl::kNoResponseSeconds;
    }
    EXPECT_EQ(probes.size(), std::size(waits));
    EXPECT_EQ(other.commandCount(), 0u) << "another port was probed on a timer";

    meter.setSilent(false);
    driver.advance(BNReconnection::kLongestRetrySeconds);
    EXPECT_TRUE(isConnected());
    EXPECT_EQ(reconnection->retryPort(), std::nullopt);
    // Lost again later: the tries start over from a second.
    meter.setSilent(true);
    link->pushCommand("F");
    driver.advance(BNSerialControl::kNoResponseSeconds);
    probes.clear();
    driver.advance(BNReconnection::kFirstRetrySeconds);
    EXPECT_EQ(probes.size(), 1u);
}

TEST_F(ReconnectionTest, AScanOrAnotherPortChosenEndsTheTries) {
    struct Case {
        const char* name;
        std::function<void()> act;
        double actAfter;  // seconds after the loss
    };
    const double whileATryIsOut = BNReconnection::kFirstRetrySeconds + 1.0;
    const Case cases[] = {
        {"a scan that found nothing", [this] { link->scanAllSerialPorts(nullptr); }, 0.5},
        {"a scan that found nothing", [this] { link->scanAllSerialPorts(nullptr); }, whileATryIsOut},
        // (During a scan, a try included, a port chosen is only stored.)
        {"another port chosen", [this] { link->setSerialPort("/dev/brintle-no-such-port"); }, 0.5},
    };
    for (const auto& c : cases) {
        {
            const double actAfter = c.actAfter;
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(actAfter) + " s");
            sim::SimulatedMeter meter;
            connectVia(meter.portPath());
            ports->ports = std::vector<std::string>{};
            startReconnection();
            meter.setSilent(true);
            link->pushCommand("F");
            driver.advance(BNSerialControl::kNoResponseSeconds + actAfter);
            c.act();
            // A scan probes the remembered port too, once; the user's own probe.
            driver.advance(BNSerialControl::kNoResponseSeconds + 0.01);
            const std::size_t heard = meter.commandCount();
            driver.advance(300.0);
            EXPECT_EQ(meter.commandCount(), heard) << "tried again after the user's choice";
            EXPECT_EQ(reconnection->retryPort(), std::nullopt);
            reconnection.reset();
            link.reset();
        }
    }
}

// A port that hung up or vanished (a pulled adapter, a pseudo-terminal or
// network serial link whose other end ended) is looked at on the same
// steps as a silent meter's, and probed only when it is there again: with
// no one plugging anything in that udev could hear, the meter is back at
// the first look after its port returns.
TEST_F(ReconnectionTest, APortThatHungUpOrIsGoneIsLookedAtAgainAndTheMeterIsFoundWhenItIsBack) {
    struct Case {
        const char* name;
        bool hangUp;
        bool removeBeforeLoss;
    };
    const Case cases[] = {
        {"hung up", true, false},
        {"removed, then lost", false, true},
        {"lost, then removed", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitor->unavailable = "no udev daemon is running";
        auto meter = std::make_unique<sim::SimulatedMeter>();
        const auto port = home.root() / "meter";
        std::filesystem::remove(port);
        std::filesystem::create_symlink(meter->portPath(), port);
        connectVia(port.string());
        startReconnection();
        if (c.hangUp) {
            meter->hangUp();
            driver.advance(0.0);
        } else {
            if (c.removeBeforeLoss) std::filesystem::remove(port);
            meter->setSilent(true);
            link->pushCommand("F");
            driver.advance(BNSerialControl::kNoResponseSeconds);
        }
        ASSERT_FALSE(isConnected());
        const double lostAt = driver.now();
        std::filesystem::remove(port);
        meter.reset();
        events.clear();

        // Looks at 1, 3, 7, 15 s after the loss: the port is back at 10 s.
        driver.advance(10.0);
        EXPECT_TRUE(eventNames().empty()) << "a port that is not there was probed";
        EXPECT_EQ(reconnection->retryPort(), port.string());
        sim::SimulatedMeter back;
        std::filesystem::create_symlink(back.portPath(), port);
        driver.advance(5.0 - 0.01);
        EXPECT_FALSE(isConnected()) << "looked before the next step was due";
        driver.advance(0.01);
        ASSERT_TRUE(isConnected()) << "not back at the next step";
        EXPECT_EQ(link->serialPort(), port.string());
        EXPECT_EQ(eventNames(), (std::vector<std::string>{"scanning", "connected"}));
        EXPECT_DOUBLE_EQ(events.back().time - lostAt, 15.0);
        reconnection.reset();
        link.reset();
    }
}

// A new pseudo-terminal at `path`, once the one there has gone: the kernel
// gives a freed number to the next terminal opened, ours or another
// program's. None when another program took it first.
std::unique_ptr<sim::SimulatedMeter> meterAtTheNumberOf(const std::string& path) {
    std::vector<std::unique_ptr<sim::SimulatedMeter>> lower;  // held, so that each try takes a higher number
    for (int tries = 0; tries < 256; ++tries) {
        auto meter = std::make_unique<sim::SimulatedMeter>();
        if (meter->portPath() == path) return meter;
        lower.push_back(std::move(meter));
    }
    return nullptr;
}

// A pseudo-terminal named by its number is another program's terminal once
// it has gone: the meter's lost terminal is never looked at again under
// that number, while a silent one whose program runs is (the tests above).
TEST_F(ReconnectionTest, APseudoTerminalThatWentIsNotLookedAtAgainUnderItsNumber) {
    platform::UserDefaults::standard().setObject(1, "loggingLevel");
    monitor->unavailable = "no udev daemon is running";
    struct Case {
        const char* name;
        bool hangUp;
    };
    const Case cases[] = {{"hung up", true}, {"silent, then gone", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto meter = std::make_unique<sim::SimulatedMeter>();
        const std::string number = meter->portPath();
        connectVia(number);
        startReconnection();
        if (c.hangUp) {
            meter->hangUp();
            driver.advance(0.0);
        } else {
            meter->setSilent(true);
            link->pushCommand("F");
            driver.advance(BNSerialControl::kNoResponseSeconds);
            EXPECT_EQ(reconnection->retryPort(), number) << "a silent meter's terminal, still there, is looked at again";
        }
        ASSERT_FALSE(isConnected());
        meter.reset();
        driver.advance(BNReconnection::kFirstRetrySeconds);
        EXPECT_EQ(reconnection->retryPort(), std::nullopt);
        EXPECT_THAT(quiet.text(), testing::HasSubstr(number + " is gone and is not looked at again: a pseudo-terminal's "
                                                              "number goes to the next terminal"))
            << quiet.text();
        EXPECT_EQ(reconnection->nextStep(), "Its pseudo-terminal " + number +
                                                " is gone, and its number goes to the next terminal opened: it is not "
                                                "looked for there again.");

        auto stranger = meterAtTheNumberOf(number);
        if (!stranger) GTEST_SKIP() << "another program took " << number << " first";
        events.clear();
        driver.advance(2 * BNReconnection::kLongestRetrySeconds);
        EXPECT_EQ(stranger->commandCount(), 0u) << "another terminal was probed under the lost one's number";
        EXPECT_TRUE(eventNames().empty());
        reconnection.reset();
        link.reset();
    }
}

// A service started before its meter's link exists (a socat or rfcomm port
// made later): the port named at start is looked at on the same steps.
TEST_F(ReconnectionTest, APortNamedAtStartThatIsNotThereYetIsLookedAtUntilItsMeterAnswers) {
    monitor->unavailable = "no udev daemon is running";
    const auto port = home.root() / "meter";
    link = BNSerialControl::create(processLinkServices(), ports, true, port.string());
    startReconnection();
    driver.runUntilIdle();
    ASSERT_FALSE(isConnected());
    const double startedAt = driver.now();
    events.clear();
    driver.advance(2.0);  // looks at 1 s and at 3 s
    sim::SimulatedMeter meter;
    std::filesystem::create_symlink(meter.portPath(), port);
    driver.advance(1.0 - 0.01);
    EXPECT_FALSE(isConnected()) << "looked before the next step was due";
    driver.advance(0.01);
    ASSERT_TRUE(isConnected()) << "the port named at start was not looked at again";
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"scanning", "connected"}));
    EXPECT_DOUBLE_EQ(events.back().time - startedAt, 3.0);
}

TEST_F(ReconnectionTest, TurnedOffItDoesNotWatch) {
    platform::UserDefaults::standard().setObject(false, "linkReconnect");
    sim::SimulatedMeter meter;
    connectVia(meter.portPath());
    startReconnection();
    meter.hangUp();
    driver.advance(0.01);
    EXPECT_FALSE(monitor->isStarted());
    platform::UserDefaults::standard().setObject(true, "linkReconnect");
    EXPECT_TRUE(monitor->isStarted());
}

// In a container or a minimal system without udev's daemon nothing tells of
// a port being plugged in: said once; a lost meter's port is still tried.
TEST_F(ReconnectionTest, WithoutUdevItSaysOnceThatRepluggingIsNotHeardAndStillTriesALostMeter) {
    platform::UserDefaults::standard().setObject(1, "loggingLevel");
    monitor->unavailable = "no udev daemon is running (/run/udev/control is missing)";
    sim::SimulatedMeter meter;
    connectVia(meter.portPath());
    startReconnection();
    EXPECT_EQ(reconnection->replugProblem(), monitor->unavailable);
    for (int loss = 1; loss <= 3; ++loss) {
        meter.setSilent(true);
        link->pushCommand("F");
        driver.advance(BNSerialControl::kNoResponseSeconds);
        ASSERT_FALSE(isConnected());
        EXPECT_FALSE(reconnection->isWatching());
        meter.setSilent(false);
        driver.advance(BNReconnection::kFirstRetrySeconds);
        ASSERT_TRUE(isConnected()) << "loss " << loss;
    }
    EXPECT_GE(monitor->starts, 3);
    const std::string said = "cannot watch for serial ports being plugged in: " + monitor->unavailable +
                             "; a lost meter's port is still looked at again and again until the meter answers there, "
                             "but a meter on another port is not found by itself";
    const std::string text = quiet.text();
    EXPECT_THAT(text, testing::HasSubstr(said));
    EXPECT_EQ(text.find(said), text.rfind(said)) << "said more than once";
}

TEST_F(ReconnectionTest, UdevsMonitorStartsOnlyWhereUdevsDaemonRunsAndSaysWhyNot) {
    BNUdevSerialPortMonitor withoutDaemon(home.root() / "no-udev" / "control");
    EXPECT_FALSE(withoutDaemon.start([](const std::string&) {}));
    EXPECT_EQ(withoutDaemon.unavailableReason(),
              "no udev daemon is running (" + (home.root() / "no-udev" / "control").string() + " is missing)");

    TemporaryHome::writeFile(home.root() / "udev" / "control", "");
    BNUdevSerialPortMonitor withDaemon(home.root() / "udev" / "control");
    const bool started = withDaemon.start([](const std::string&) {});
    EXPECT_EQ(withDaemon.unavailableReason().empty(), started) << withDaemon.unavailableReason();
    withDaemon.stop();
}

TEST(SystemConsoleTest, ReadsTheConsoleDevicesFromTheKernelCommandLine) {
    EXPECT_EQ(BNConsoleDevices("BOOT_IMAGE=/vmlinuz root=/dev/sda1 console=tty0 console=ttyS0,115200n8 quiet"),
              (std::set<std::string>{"/dev/tty0", "/dev/ttyS0"}));
    EXPECT_EQ(BNConsoleDevices("root=/dev/sda1 quiet"), std::set<std::string>{});
    EXPECT_EQ(BNConsoleDevices("console="), std::set<std::string>{});
}

// Pulled and plugged in again a thousand times: no descriptor and no memory
// is left behind by a cycle.
TEST_F(ReconnectionTest, AThousandPullsAndPlugsLeaveNoDescriptorsOrMemoryBehind) {
    platform::UserDefaults::standard().setObject(0, "loggingLevel");
    {
        sim::SimulatedMeter first;
        connectVia(first.portPath());
        startReconnection();
        first.hangUp();
        driver.advance(0.01);
    }
    std::size_t descriptorsAfter10 = 0, heapAfter10 = 0;
    for (int cycle = 1; cycle <= 1000; ++cycle) {
        {
            sim::SimulatedMeter meter;
            monitor->plugIn(meter.portPath());
            driver.advance(0.01);
            ASSERT_TRUE(isConnected()) << "cycle " << cycle;
            link->pushCommand("F");
            driver.advance(0.01);
            meter.hangUp();
            driver.advance(0.01);
            ASSERT_FALSE(isConnected()) << "cycle " << cycle;
        }
        events.clear();
        if (cycle == 10) {
            descriptorsAfter10 = openDescriptors();
            heapAfter10 = ::mallinfo2().uordblks;
        }
    }
    EXPECT_EQ(openDescriptors(), descriptorsAfter10);
    EXPECT_LT(::mallinfo2().uordblks, heapAfter10 + 64 * 1024) << "memory grows with each cycle";
}

}  // namespace
