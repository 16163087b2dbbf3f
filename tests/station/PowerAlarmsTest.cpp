// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "station/BNPowerAlarms.h"
#include "StationFixture.h"

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

using Causes = std::vector<std::string>;

class PowerAlarmsTest : public StationFixture {};

// Each limit with the SWR alarm's persistence (0.5 s, two readings) and
// minimum power (1 % of 140 W), said each way, cleared below 95 % of it.
TEST_F(PowerAlarmsTest, AForwardOrReflectedPowerAboveItsLimitIsAnAlarmOnlyWhileTransmitting) {
    struct Case {
        const char* name;
        const char* key;
        double limit;
        float forwardAbove, reverseAbove, forwardBetween, reverseBetween, forwardBelow, reverseBelow;
        const char* said;
    };
    const Case cases[] = {
        {"forward", kBNSettingForwardPowerLimit, 100.0, 120, 2, 97, 2, 94, 2, "forward power alarm: 120.00 W, above the limit of 100 W"},
        {"reflected", kBNSettingReflectedPowerLimit, 10.0, 100, 15, 100, 9.7f, 100, 9, "reflected power alarm: 15.00 W, above the limit of 10 W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.limit, c.key);
        cycle(c.forwardAbove, c.reverseAbove);
        cycle(c.forwardAbove, c.reverseAbove);
        EXPECT_EQ(station->alarms(), Causes{}) << "before the persistence time";
        cycle(c.forwardAbove, c.reverseAbove);
        EXPECT_EQ(station->alarms(), Causes{c.name});
        EXPECT_EQ(log.count(c.said), 1u) << log.text();
        cycle(c.forwardBetween, c.reverseBetween);
        EXPECT_EQ(station->alarms(), Causes{c.name}) << "between 95 % and the limit it stands";
        cycle(c.forwardBelow, c.reverseBelow);
        EXPECT_EQ(station->alarms(), Causes{});
        EXPECT_EQ(log.count(std::string(c.name) + " power alarm cleared"), 1u) << log.text();
        defaults().removeObjectForKey(c.key);
    }
    // Below the minimum nothing is judged: a reflected limit of 0.5 W at 1 W forward.
    defaults().setObject(0.5, kBNSettingReflectedPowerLimit);
    for (int i = 0; i < 6; ++i) cycle(1.0f, 0.9f);
    EXPECT_EQ(station->alarms(), Causes{});
}

// A cause chosen in stationTripCauses trips with its own words; one still
// standing when the trip is acknowledged trips again; a cause not chosen
// (here the SWR) does not trip.
TEST_F(PowerAlarmsTest, AChosenCauseTripsAndTripsAgainWhileItStands) {
    defaults().setObject(3.0, kBNSettingTripThreshold);
    defaults().setObject(0.0, kBNSettingTripGraceSeconds);
    defaults().setObject(100.0, kBNSettingForwardPowerLimit);
    defaults().setObject(nlohmann::json{"forward"}, kBNSettingTripCauses);
    for (int i = 0; i < 4; ++i) cycle(60, 30);
    EXPECT_FALSE(station->trip()) << "the SWR is not among the causes";
    EXPECT_EQ(station->alarms(), Causes{"swr"});
    for (int i = 0; i < 3; ++i) cycle(120, 2);
    ASSERT_TRUE(station->trip());
    EXPECT_EQ(station->tripCause(), "forward");
    EXPECT_EQ(log.count("TRIP: forward power 120.00 W above the limit of 100 W"), 1u) << log.text();
    ASSERT_TRUE(station->acknowledgeTrip());
    cycle(120, 2);
    EXPECT_TRUE(station->trip()) << "acknowledged while still overdriven";
    EXPECT_EQ(log.count("TRIP again: forward power"), 1u) << log.text();
}

// The station transmitting blind: PTT on and no reading for the set time (at
// least two poll intervals); a reading or the PTT off ends it.
TEST(MeterLostWhileTransmittingTest, PttOnWithoutAReadingForTheSetTimeIsAnAlarm) {
    TemporaryHome home;
    platform::VirtualClockDriver driver;
    std::vector<std::pair<std::string, bool>> told;
    BNPowerAlarms alarms(driver.runLoop(), platform::UserDefaults::standard(),
                         [&](const std::string& cause, bool on) { told.emplace_back(cause, on); });
    const auto now = [&] { return driver.now(); };
    alarms.pttChanged(now(), true);
    for (int i = 0; i < 20; ++i) {
        alarms.reading(now(), 50, 1, true, 0.5, 0.25);
        driver.advance(0.25);
    }
    EXPECT_TRUE(told.empty()) << "readings came all along";
    driver.advance(1.7);  // 1.95 s since the last reading
    EXPECT_TRUE(told.empty());
    driver.advance(0.1);
    EXPECT_EQ(told, (decltype(told){{"meterLost", true}}));
    EXPECT_EQ(alarms.causes(), Causes{"meterLost"});
    alarms.reading(now(), 50, 1, true, 0.5, 0.25);
    EXPECT_EQ(told.back(), (std::pair<std::string, bool>{"meterLost", false}));

    // PTT off ends it; with no PTT, no reading is no alarm.
    driver.advance(2.5);
    EXPECT_EQ(alarms.causes(), Causes{"meterLost"});
    alarms.pttChanged(now(), false);
    EXPECT_EQ(alarms.causes(), Causes{});
    driver.advance(10.0);
    EXPECT_EQ(alarms.causes(), Causes{});

    // At a 5 s poll interval, 2 s without a reading is the interval, not a lost meter.
    alarms.reading(now(), 50, 1, true, 0.5, 5.0);
    alarms.pttChanged(now(), true);
    driver.advance(9.9);
    EXPECT_EQ(alarms.causes(), Causes{});
    driver.advance(0.2);
    EXPECT_EQ(alarms.causes(), Causes{"meterLost"});
}

}  // namespace
