// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "station/BNSwrAlarmRule.h"

namespace {

// Feeds timed pairs of forward and reverse power to the alarm rule on its own, without a station
// or a clock, and checks after each reading whether the alarm is on. The sequences are a table run
// by one test with the default settings; a second test sets its own threshold and minimum. Times
// are seconds from the start of a sequence and must be given in order.
struct Step {
    double seconds;
    float forward, reverse;
    bool alarm;
};

// The name is printed when a step fails, so it states the rule that the steps show.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Full scale 140 W: the default minimum forward power is 1.4 W. SWR 3 is a
// reverse/forward ratio of 0.25; 4 W of 100 W is 1.5.
const std::vector<Sequence> kSequences = {
    {"starts after half a second and two readings above",
     {{0.0, 100, 30, false}, {0.25, 100, 30, false}, {0.5, 100, 30, true}, {0.75, 100, 30, true}}},
    {"one reading above is a spike, not an alarm",
     {{0.0, 100, 30, false}, {0.25, 100, 4, false}, {0.5, 100, 30, false}, {0.75, 100, 4, false}}},
    {"at a slow interval two readings in a row are enough",
     {{0.0, 100, 30, false}, {5.0, 100, 30, true}}},
    {"not below the minimum forward power",
     {{0.0, 1, 0.9f, false}, {0.25, 1, 0.9f, false}, {0.5, 1, 0.9f, false}}},
    {"reverse above forward is no SWR: it clears the alarm",
     {{0.0, 100, 30, false}, {0.25, 100, 30, false}, {0.5, 100, 30, true}, {0.75, 50, 60, false},
      {1.0, 50, 60, false}, {1.25, 50, 60, false}}},
    {"an infinite SWR counts as above any threshold",
     {{0.0, 50, 50, false}, {0.25, 50, 50, false}, {0.5, 50, 50, true}}},
    {"hysteresis: just below the threshold keeps it, well below clears it",
     {{0.0, 100, 30, false}, {0.25, 100, 30, false}, {0.5, 100, 30, true},
      {0.75, 100, 24.8f, true},   // SWR 2.98: inside the 0.1 band
      {1.0, 100, 20, false}}},    // SWR 2.62
    {"clears when forward power falls below the minimum",
     {{0.0, 100, 30, false}, {0.25, 100, 30, false}, {0.5, 100, 30, true}, {0.75, 1, 0.9f, false}}},
    {"a matched antenna never alarms", {{0.0, 100, 4, false}, {0.25, 100, 4, false}, {10.0, 100, 4, false}}},
};

TEST(SwrAlarmRuleTest, FollowsItsRulesOverReadingSequences) {
    for (const auto& sequence : kSequences) {
        // A new rule for each sequence, so that no alarm or earlier reading carries over.
        BNSwrAlarmRule rule;
        for (const auto& step : sequence.steps) {
            rule.update(step.seconds, step.forward, step.reverse, 140.0f);
            EXPECT_EQ(rule.isOn(), step.alarm) << sequence.name << ", at " << step.seconds << " s";
        }
    }
}

TEST(SwrAlarmRuleTest, ThresholdAndMinimumAreSettable) {
    // The persistence is not given and keeps its default, so the alarm still needs the three
    // readings up to 0.5 s.
    BNSwrAlarmRule rule({.threshold = 1.2, .minimumForwardWatts = 10.0});
    for (const double t : {0.0, 0.25, 0.5}) rule.update(t, 100, 4, 140);  // SWR 1.5
    EXPECT_TRUE(rule.isOn());
    // 0.2 W of 5 W is again SWR 1.5, above the threshold of 1.2, so it is the low power that
    // clears the alarm.
    rule.update(0.75, 5, 0.2f, 140);  // below 10 W
    EXPECT_FALSE(rule.isOn());
}

}  // namespace
