// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define BRINTLE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINTLE_UNDER_ASAN 1
#endif
#endif
#ifdef BRINTLE_UNDER_ASAN
// The allocator's own count of the bytes in use (GCC ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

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

#ifdef BRINTLE_UNDER_ASAN
// Under AddressSanitizer mallinfo2 answers 0: its allocator keeps the count.
// Every exchange is checked there, many times slower: a quarter of the day.
constexpr int kHours = 6;
std::size_t heapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
constexpr int kHours = 24;
std::size_t heapInUse() {
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;  // large blocks are mapped apart
}
#endif

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// A day of polling at 0.25 s on the virtual clock (it takes a minute), the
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

    if (kHours < 24) std::cout << "[   NOTE   ] under AddressSanitizer: " << kHours << " hours, not a day\n";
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
    for (int hour = 1; hour <= kHours; ++hour) {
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
            heapAtHour2 = heapInUse();
        }
        // Pulled out, and a moment later plugged in again.
        meter->hangUp();
        driver.advance(0.5);
        ASSERT_FALSE(graph.displayModel()->isConnected()) << "hour " << hour;
        meter = std::make_unique<sim::SimulatedMeter>(sim::SimulatedMeterOptions{.moving = true});
        listen(*meter);
        monitor->plugIn(meter->portPath());
    }
    ASSERT_GT(heapAtHour2, 0u) << "the heap cannot be measured in this build";
    EXPECT_GE(polls, kHours * 14390u) << "polls were lost";
    EXPECT_LE(worstLateness, kInterval) << "the poll cadence drifted";
    EXPECT_GT(readingsSeen, kHours * 3000u) << "the readings did not move";
    EXPECT_LE(openDescriptors(), descriptorsAtHour2);
    EXPECT_LT(heapInUse(), heapAtHour2 + 256 * 1024) << "memory grew over the day";
    graph.quit();
    BNCloseLogFile();
}

}  // namespace
