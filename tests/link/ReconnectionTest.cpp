#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <memory>

#include "LinkTestFixture.h"
#include "link/BNReconnection.h"
#include "link/BNSystemConsole.h"
#include "platform/UserDefaults.h"
#include "sim/SimulatedMeter.h"
#include "support/FakePortMonitor.h"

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

    // A port with no meter is probed once, not again and again.
    other.hangUp();
    driver.advance(0.01);
    sim::SimulatedMeter mute({.silentAfter = 0});
    monitor->plugIn(mute.portPath());
    driver.advance(60.0);
    EXPECT_EQ(mute.commandCount(), 1u);
    EXPECT_FALSE(isConnected());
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
