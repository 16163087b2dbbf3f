// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include "meter/BNMeter.h"
#include "platform/Image.h"
#include "platform/ImageRegistry.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "sim/SimulatedMeter.h"
#include "support/FixedPortList.h"
#include "support/TemporaryHome.h"

namespace {

// Two meters in one process, each on a center of its own, each on a
// simulated meter of its own: neither hears the other's link or replies.
TEST(MeterTest, TwoMetersOnCentersOfTheirOwnReadOnlyTheirOwnMeter) {
    TemporaryHome home;
    platform::VirtualClockDriver driver;
    // The registry is process-wide and serves both meters. The names are those of the images the
    // display model shows for its link states.
    for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
        platform::ImageRegistry::shared().registerImage(std::make_shared<platform::Image>(name));
    }
    // The two meters report clearly different powers, so a reply that reached the wrong model
    // would show up as a wrong value.
    sim::SimulatedMeter exciterMeter{sim::SimulatedMeterOptions{.forwardWatts = 5.0f, .reverseWatts = 0.2f}};
    sim::SimulatedMeter amplifierMeter{sim::SimulatedMeterOptions{.forwardWatts = 50.0f, .reverseWatts = 2.0f}};
    platform::NotificationCenter exciterCenter, amplifierCenter;
    {
        auto& defaults = platform::UserDefaults::standard();
        // Both meters share the run loop and the settings. Only the notification center and the
        // port list are their own, so these must keep them apart.
        BNMeter exciter(exciterCenter, driver.runLoop(), defaults,
                        std::make_shared<FixedPortList>(std::vector<std::string>{exciterMeter.portPath()}), false,
                        std::nullopt);
        BNMeter amplifier(amplifierCenter, driver.runLoop(), defaults,
                          std::make_shared<FixedPortList>(std::vector<std::string>{amplifierMeter.portPath()}), false,
                          std::nullopt);
        // Both scans are started before the loop runs, so the two links are set up side by side.
        exciter.serialControl()->scanAllSerialPorts(nullptr);
        amplifier.serialControl()->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
        // Two seconds at the default interval of 0.25 s give about eight poll cycles; the checks
        // ask for more than three.
        for (int i = 0; i < 8; ++i) driver.advance(0.25);

        ASSERT_TRUE(exciter.displayModel()->isConnected());
        ASSERT_TRUE(amplifier.displayModel()->isConnected());
        EXPECT_EQ(exciter.serialControl()->serialPort(), exciterMeter.portPath());
        EXPECT_EQ(amplifier.serialControl()->serialPort(), amplifierMeter.portPath());
        EXPECT_FLOAT_EQ(exciter.displayModel()->forwardValue(), 5.0f);
        EXPECT_FLOAT_EQ(amplifier.displayModel()->forwardValue(), 50.0f);
        EXPECT_FLOAT_EQ(amplifier.displayModel()->reverseValue(), 2.0f);
        EXPECT_GT(exciter.displayModel()->pollCycleCount(), 3u);
        EXPECT_GT(amplifier.displayModel()->pollCycleCount(), 3u);

        // One meter lost: the other goes on.
        exciterCenter.post(kBNSerialControlDisconnectedNotification);
        // The notice alone marks the model as disconnected, although its simulated meter still
        // answers.
        EXPECT_FALSE(exciter.displayModel()->isConnected());
        EXPECT_TRUE(amplifier.displayModel()->isConnected());
        // Counted after the loss, so one more second has to bring new cycles.
        const auto cycles = amplifier.displayModel()->pollCycleCount();
        for (int i = 0; i < 4; ++i) driver.advance(0.25);
        EXPECT_GT(amplifier.displayModel()->pollCycleCount(), cycles);
    }
    // Both meters are gone by now; calls still waiting in the loop are dropped before the driver
    // goes.
    driver.runLoop().cancelAllPerformRequests();
    platform::ImageRegistry::shared().clear();
}

}  // namespace
