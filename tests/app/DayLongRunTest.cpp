#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/BNObjectGraph.h"
#include "log/BNLog.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "sim/SimulatedMeter.h"
#include "support/CapturedStderr.h"
#include "support/FakePortMonitor.h"
#include "support/FixedPortList.h"
#include "support/TemporaryHome.h"

namespace {

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// A day of polling at 0.25 s on the virtual clock (it takes seconds), the
// readings moving, the meter pulled out and plugged in again every hour and
// found by itself: memory and descriptors stay flat, and within each
// connection the n-th poll starts at n intervals, within one interval.
TEST(DayLongRunTest, ADayOfPollingWithTheMeterLostEveryHourStaysFlatAndOnTime) {
    TemporaryHome home;
    CapturedStderr quiet;
    BNCloseLogFile();
    platform::UserDefaults::standard().setObject(1, "updateIntervalIndex");  // 0.25 s
    platform::VirtualClockDriver driver;
    auto ports = std::make_shared<FixedPortList>();
    auto monitor = std::make_shared<FakePortMonitor>();
    auto meter = std::make_unique<sim::SimulatedMeter>(sim::SimulatedMeterOptions{.moving = true});
    ports->ports = std::vector<std::string>{meter->portPath()};
    BNObjectGraph graph({.ports = ports, .remembersPort = false, .portMonitor = monitor});
    graph.serialControl()->scanAllSerialPorts(nullptr);

    constexpr double kInterval = 0.25;
    std::vector<double> pollStarts;  // virtual seconds at which this hour's polls asked for forward power
    double worstLateness = 0.0, connectedAt = 0.0;
    std::size_t polls = 0, readingsSeen = 0, descriptorsAtHour2 = 0, heapAtHour2 = 0;
    float lastForward = -1.0f;
    const auto listen = [&](sim::SimulatedMeter& m) {
        m.setCommandListener([&](char command) {
            if (command == 'F') pollStarts.push_back(driver.now());
        });
    };
    listen(*meter);
    for (int hour = 1; hour <= 24; ++hour) {
        pollStarts.clear();
        driver.advance(0.01);
        ASSERT_TRUE(graph.displayModel()->isConnected()) << "hour " << hour;
        connectedAt = driver.now() - 0.01;
        for (int second = 0; second < 3600; ++second) {
            driver.advance(1.0);
            if (graph.displayModel()->forwardValue() != lastForward) ++readingsSeen;
            lastForward = graph.displayModel()->forwardValue();
        }
        for (std::size_t n = 0; n < pollStarts.size(); ++n) {
            const double late = pollStarts[n] - (connectedAt + static_cast<double>(n) * kInterval);
            worstLateness = std::max(worstLateness, std::abs(late));
        }
        polls += pollStarts.size();
        if (hour == 2) {
            descriptorsAtHour2 = openDescriptors();
            heapAtHour2 = ::mallinfo2().uordblks;
        }
        // Pulled out, and a moment later plugged in again.
        meter->hangUp();
        driver.advance(0.5);
        ASSERT_FALSE(graph.displayModel()->isConnected()) << "hour " << hour;
        meter = std::make_unique<sim::SimulatedMeter>(sim::SimulatedMeterOptions{.moving = true});
        listen(*meter);
        monitor->plugIn(meter->portPath());
    }
    EXPECT_GE(polls, 24u * 14390u) << "polls were lost";
    EXPECT_LE(worstLateness, kInterval) << "the poll cadence drifted";
    EXPECT_GT(readingsSeen, 24u * 3000u) << "the readings did not move";
    EXPECT_LE(openDescriptors(), descriptorsAtHour2);
    EXPECT_LT(::mallinfo2().uordblks, heapAtHour2 + 256 * 1024) << "memory grew over the day";
    graph.quit();
    BNCloseLogFile();
}

}  // namespace
