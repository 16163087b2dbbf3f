// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "station/BNBandDrift.h"

namespace {

// Exercises the drift rule without a store or a station: readings go straight into a BNBandDrift,
// and the long-term reference comes from a small table of medians. The fixture's judge() passes a
// callback that looks the band up in that table and notes how often and for which hours it was
// asked. Tests first add readings with transmit(), then call judge() for the changes since the
// last call, so the order of calls matters. Time is passed in as milliseconds, and no clock is
// read.
constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
// Hour 494530 since the epoch, half past: a minute later is still the same clock hour, an hour
// later is the next one.
constexpr std::int64_t kNowMs = 1'780'272'000'000 + 10 * kHourMs + 30 * kMinuteMs;

// The drift rule alone, its reference a table of medians by band.
class BandDriftTest : public ::testing::Test {
protected:
    std::vector<BNBandDrift::Change> judge(std::int64_t nowMs = kNowMs, double margin = 0.5) {
        return drift.judge(nowMs, margin, [this](const std::string& band, std::int64_t fromHour, std::int64_t toHour) {
            // The counter shows whether a median is looked up afresh or remembered, and lastRange
            // keeps the hours of the latest lookup.
            ++asked[band];
            lastRange = {fromHour, toHour};
            const auto found = medians.find(band);
            // A band not in the table, such as 15m, has no reference at all, which is not the same
            // as a reference of zero.
            return found == medians.end() ? std::nullopt : std::optional<double>(found->second);
        });
    }
    void transmit(const std::string& band, double swr, int readings, std::int64_t atMs = kNowMs - kMinuteMs) {
        // Readings are 1 ms apart, so even 240 of them span under a second and stay inside the
        // hour.
        for (int i = 0; i < readings; ++i) drift.add(band, swr, atMs + i);
    }

    BNBandDrift drift;
    std::map<std::string, double> medians{{"20m", 1.4}, {"40m", 1.2}};
    std::map<std::string, int> asked;
    std::pair<std::int64_t, std::int64_t> lastRange;
};

TEST_F(BandDriftTest, AboveTheMedianByTheMarginIsADriftToldOnceAndItsReturnOnce) {
    transmit("20m", 2.0, 30);  // 0.6 above
    const auto began = judge();
    ASSERT_EQ(began.size(), 1u);
    EXPECT_EQ(began[0].band, "20m");
    EXPECT_TRUE(began[0].drifting);
    EXPECT_DOUBLE_EQ(began[0].recentSwr, 2.0);
    EXPECT_DOUBLE_EQ(began[0].referenceSwr, 1.4);
    EXPECT_EQ(drift.drifting(), std::set<std::string>{"20m"});
    transmit("20m", 2.0, 30);
    EXPECT_TRUE(judge().empty()) << "told again";
    // The 60 readings at 2.0 are still within the hour: (120 + 336) / 300 = 1.52, which is 0.12
    // above the median.
    transmit("20m", 1.4, 240);  // the hour's mean: 1.52
    const auto ended = judge();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].drifting);
    EXPECT_NEAR(ended[0].recentSwr, (2.0 * 60 + 1.4 * 240) / 300, 1e-9);
    EXPECT_TRUE(drift.drifting().empty());
}

TEST_F(BandDriftTest, NothingIsJudgedWithoutEnoughOfTheHourOrOfTheRecords) {
    // Each case fails one condition: 1.85 is 0.45 above 1.4, 2.5 is 1.1 above with a margin of
    // 1.2, 29 readings are one short of the 30 that suffice above, and 15m has no median.
    const struct {
        const char* name;
        std::string band;
        double swr;
        int readings;
        double margin;
    } cases[] = {
        {"within the margin", "20m", 1.85, 100, 0.5},
        {"a wider margin", "20m", 2.5, 100, 1.2},
        {"too few readings", "20m", 3.0, 29, 0.5},
        {"no reference", "15m", 3.0, 100, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BNBandDrift fresh;
        // Drops the readings and the drift state of the case before, which would otherwise add to
        // this one's count.
        drift = fresh;
        transmit(c.band, c.swr, c.readings);
        EXPECT_TRUE(judge(kNowMs, c.margin).empty());
        EXPECT_TRUE(drift.drifting().empty());
    }
}

TEST_F(BandDriftTest, OnlyTheLastHourCountsAndTheReferenceIsTheThirtyDaysBeforeIt) {
    // Were these counted, the mean would be (300 + 39) / 130 = 2.61, far over 1.2 + 0.5; without
    // them it is 1.3 and nothing drifts.
    transmit("40m", 3.0, 100, kNowMs - kHourMs - kMinuteMs);  // an hour and a minute ago
    transmit("40m", 1.3, 30);
    EXPECT_TRUE(judge().empty()) << "an old reading counted";
    const std::int64_t hour = kNowMs / kHourMs;
    EXPECT_EQ(lastRange.second, hour - 1) << "the last hour is left out of its own reference";
    // The range is 720 hours long: from 493809 to 494529 when now is in hour 494530.
    EXPECT_EQ(lastRange.first, hour - 1 - 30 * 24);
    judge(kNowMs + kMinuteMs);
    EXPECT_EQ(asked["40m"], 1) << "asked again within the hour";
    // By the next judging the earlier readings are 61 minutes old, so fresh ones are needed for
    // the band to be judged again.
    transmit("40m", 1.3, 30, kNowMs + kHourMs - kMinuteMs);
    judge(kNowMs + kHourMs);
    EXPECT_EQ(asked["40m"], 2) << "not asked again in the next hour";
}

}  // namespace
