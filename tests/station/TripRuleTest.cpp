// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "station/BNTripRule.h"

namespace {

// One event: a PTT change (ptt set) or a poll cycle's readings.
struct Step {
    // Time on the rule's own scale. Steps must be listed in rising order, since they are fed to
    // the rule as they stand.
    double seconds;
    float forward = 0.0f;
    float reverse = 0.0f;
    // Passed on only when pttChange is set. The separate flag lets a step tell "the PTT became
    // unknown" (none) from "this is no PTT event".
    std::optional<bool> ptt = std::nullopt;
    bool pttChange = false;
};

// Leaves ptt and pttChange at their defaults, so the test loop takes this step to update().
Step reading(double seconds, float forward, float reverse) { return {seconds, forward, reverse}; }
Step ptt(double seconds, bool on) { return {seconds, 0.0f, 0.0f, on, true}; }

struct Case {
    const char* name;
    BNTripRule::Settings settings;
    std::vector<Step> steps;
    std::optional<double> tripsAt;  // none: never
};

// The 1 W and 1.3 W readings in the table fall just below this, so even an SWR without limit must
// not trip there.
constexpr double kMinimum = 1.4;  // 1% of the 140 W scale
// For the grace cases. 60/30 is above the hard threshold, yet at 0.25 s it must not trip: the
// grace holds back the hard threshold too, and ends at 0.5 s exactly.
const BNTripRule::Settings kOn{.threshold = 3.0, .hardThreshold = 5.0, .persistenceSeconds = 0.2, .graceSeconds = 0.5};
// With no grace, the time to a trip is the persistence alone.
const BNTripRule::Settings kNoGrace{.threshold = 3.0, .hardThreshold = 5.0, .persistenceSeconds = 0.2, .graceSeconds = 0.0};

// 60 W forward, 30 W reverse is an SWR of 5.8; 50/12.5 is 3.0; 50/10 is 2.6.
const Case kCases[] = {
    {"no threshold, no trip", {.threshold = std::nullopt},
     {reading(0, 60, 30), reading(1, 60, 30), reading(2, 60, 30), reading(3, 60, 60)}, std::nullopt},
    {"at or above the hard threshold: at once", kNoGrace, {reading(0, 60, 30)}, 0.0},
    {"an infinite SWR is above the hard threshold", kNoGrace, {reading(0, 50, 50)}, 0.0},
    {"at the threshold: after the persistence", kNoGrace,
     {reading(0, 50, 12.5f), reading(0.1, 50, 12.5f), reading(0.25, 50, 12.5f)}, 0.25},
    {"a dip below starts the persistence over", kNoGrace,
     {reading(0, 50, 12.5f), reading(0.15, 50, 10), reading(0.3, 50, 12.5f), reading(0.45, 50, 12.5f),
      reading(0.5, 50, 12.5f)}, 0.5},
    {"below the threshold, never", kNoGrace, {reading(0, 50, 10), reading(5, 50, 10)}, std::nullopt},
    {"reverse above forward counts, after the persistence", kNoGrace,
     {reading(0, 10, 20), reading(0.25, 10, 20)}, 0.25},
    {"below the minimum forward power is not transmitting", kNoGrace,
     {reading(0, 1, 1), reading(1, 1, 1), reading(2, 1.3f, 1.3f)}, std::nullopt},
    {"the grace after RF rises", kOn,
     {reading(0, 60, 30), reading(0.25, 60, 30), reading(0.5, 60, 30)}, 0.5},
    {"the grace starts at the PTT when it comes first", kOn,
     {ptt(0, true), reading(0.3, 60, 30), reading(0.5, 60, 30)}, 0.5},
    {"a new keying starts a new grace", kOn,
     {reading(0, 60, 1), reading(1, 60, 1), reading(1.25, 0, 0), ptt(1.3, false), ptt(2, true), reading(2.25, 60, 30),
      reading(2.5, 60, 30)}, 2.5},
    {"RF late after the PTT: the grace counts from the PTT", kOn,
     {ptt(0, true), reading(0.25, 0, 0), reading(0.75, 60, 30)}, 0.75},
};

TEST(TripRuleTest, TripsAtTheRightReadingAndNotBefore) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new rule for each case, so no persistence or grace is carried over from the case
        // before.
        BNTripRule rule;
        rule.setSettings(c.settings);
        std::optional<double> trippedAt;
        for (const Step& step : c.steps) {
            if (step.pttChange) {
                rule.pttChanged(step.seconds, step.ptt);
            } else if (rule.update(step.seconds, step.forward, step.reverse, kMinimum) && !trippedAt) {
                // Keeps the first tripping reading only. update() is called before trippedAt is
                // looked at, so the rule still sees the later readings.
                trippedAt = step.seconds;
            }
        }
        // Comparing doubles exactly is sound here: both are the same literal from the table, never
        // a computed time. Two empty optionals are equal, which covers "never".
        EXPECT_EQ(trippedAt, c.tripsAt);
    }
}

// Without the reset, the reading at 0.25 s would have 0.25 s behind it and trip, as 0.2 s is
// enough. With it, the count begins at 0.25 s and the trip comes at 0.5 s.
TEST(TripRuleTest, AResetStartsThePersistenceOver) {
    BNTripRule rule;
    rule.setSettings(kNoGrace);
    EXPECT_FALSE(rule.update(0, 50, 12.5f, kMinimum));
    rule.reset();
    EXPECT_FALSE(rule.update(0.25, 50, 12.5f, kMinimum)) << "the time before the reset counted";
    EXPECT_TRUE(rule.update(0.5, 50, 12.5f, kMinimum));
}

}  // namespace
