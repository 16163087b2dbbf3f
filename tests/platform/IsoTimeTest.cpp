// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <utility>

#include "platform/IsoTime.h"

namespace {

TEST(IsoTimeTest, WritesUtcWithMillisecondsAcrossDaysYearsAndTheEpoch) {
    const std::pair<long long, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},  // before the epoch: floored, never a negative fraction
        {1797429731250, "2026-12-16T14:02:11.250Z"},
        {1709251199999, "2024-02-29T23:59:59.999Z"},  // a leap day's last millisecond
        {1709251200000, "2024-03-01T00:00:00.000Z"},
        {4102444800000, "2100-01-01T00:00:00.000Z"},  // no leap day in 2100
    };
    for (const auto& [millis, text] : cases) {
        EXPECT_EQ(platform::isoTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(millis))), text);
    }
}

}  // namespace
