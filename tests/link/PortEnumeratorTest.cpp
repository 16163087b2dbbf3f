// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "link/BNUdevSerialPortEnumerator.h"

namespace {

// Enumerates the machine's real serial ports through udev and checks that the list is sorted,
// names existing paths, holds no console or pseudo-terminal, and comes back unchanged from a
// second call.
TEST(PortEnumeratorTest, ListsOnlySerialDevicesThatExistInAStableOrder) {
    BNUdevSerialPortEnumerator enumerator;
    const auto first = enumerator.serialPorts();
    // Only a missing list together with a missing /run/udev skips; where that directory exists, a
    // missing list fails the assertion below.
    if (!first && !std::filesystem::exists("/run/udev")) GTEST_SKIP() << "no udev on this machine";
    ASSERT_TRUE(first.has_value()) << "an empty list, not none, when there are no ports";
    EXPECT_TRUE(std::is_sorted(first->begin(), first->end()));
    for (const auto& port : *first) {
        EXPECT_TRUE(std::filesystem::exists(port)) << port;
        // Virtual consoles, the console, the pty multiplexer and ptys are no serial ports.
        EXPECT_THAT(port, testing::Not(testing::MatchesRegex("/dev/(tty[0-9]*|console|ptmx|pts/.*)")));
    }
    EXPECT_EQ(enumerator.serialPorts(), first) << "the same ports in the same order";
}

}  // namespace
