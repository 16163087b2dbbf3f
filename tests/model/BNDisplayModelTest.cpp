// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ModelTestFixture.h"

using Notices = std::vector<std::string>;

namespace {

using BNDisplayModelTest = ModelTestFixture;

// Checks the display model without a link: its starting values, registered defaults, change
// notices, connection images and choice of poll interval. Setters and settings are changed
// directly, and link states are imitated by posting notifications. The tests then compare getters,
// the recorded notices and the log text. Settings that should affect creation have to be stored
// before createModel(), since the model reads its interval and logs it while it is being created.
TEST_F(BNDisplayModelTest, AFreshModelShowsZeroLabelsNoSwrAndDisconnected) {
    defaults().setObject(2, "loggingLevel");
    createModel();
    for (const auto& label : {model->forwardValueLabel(), model->reverseValueLabel(), model->forwardMinLabel(),
                              model->forwardMaxLabel(), model->reverseMinLabel(), model->reverseMaxLabel(),
                              model->forwardMidLabel(), model->reverseMidLabel()}) {
        EXPECT_EQ(label, "0.00 W");
    }
    // With no power in either direction the ratio is undefined. NaN does not equal itself, so it
    // needs its own check.
    EXPECT_TRUE(std::isnan(model->swrValue()));
    EXPECT_EQ(model->swrLabel(), "N/A");
    EXPECT_FALSE(model->version().has_value());
    EXPECT_FALSE(model->isConnected());
    EXPECT_EQ(imageName(), "Disconnected");
    EXPECT_FLOAT_EQ(model->updateInterval(), 0.25f);
    EXPECT_THAT(log.text(), testing::HasSubstr("-[BNDisplayModel updateIntervalValue]:"));
    EXPECT_THAT(log.text(), testing::EndsWith(" - set update interval to 0.25\n"));
    EXPECT_EQ(driver.runLoop().pendingCallCount(), 0u) << "no poll cycle armed while disconnected";
}

TEST_F(BNDisplayModelTest, RegistersTheDefaultsWithoutStoringThem) {
    createModel();
    EXPECT_TRUE(defaults().boolForKey("automaticRanging"));
    EXPECT_TRUE(defaults().boolForKey("writeSettingsToFlash"));
    // The index counts from 1, so 1 picks the first entry of the table, 0.25 s.
    EXPECT_EQ(defaults().integerForKey("updateIntervalIndex"), 1);
    // Zero means that no override is set, and the index decides.
    EXPECT_EQ(defaults().doubleForKey("updateInterval"), 0.0);
    EXPECT_EQ(model->updateIndexIntervals(), (std::vector<double>{0.25, 0.5, 1, 2, 5}));
    // Registered defaults only answer lookups; they must not create a settings file, or they would
    // look like the user's own choices.
    EXPECT_FALSE(std::filesystem::exists(home.settingsFile()));
    const std::vector<std::string> titles = {model->updateIndexInterval_0(), model->updateIndexInterval_1(),
                                             model->updateIndexInterval_2(), model->updateIndexInterval_3(),
                                             model->updateIndexInterval_4()};
    EXPECT_EQ(titles, (std::vector<std::string>{"0.25", "0.5", "1", "2", "5"}));
}

// One call on the model and the complete list of notices it must cause, in order. An empty list
// means the value is refused without any notice.
struct NoticeCase {
    const char* name;
    std::function<void(BNDisplayModel&)> change;
    Notices notices;
};

// The rules the orders follow: a setter is announced under its own name
// around what it does; a derived key's will and did both come after the store.
Notices around(const std::string& key, const Notices& inside = {}) {
    // Nests the notices of dependent keys between the will and the did of the key itself. With
    // nothing inside, around("version") gives "will version", "did version".
    Notices all{"will " + key};
    all.insert(all.end(), inside.begin(), inside.end());
    all.push_back("did " + key);
    return all;
}
// Puts notices one after the other, for keys announced side by side rather than nested.
Notices operator+(Notices first, const Notices& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}
// Written out by hand because both wills come before both dids, an order that around() cannot
// build.
const Notices swrChanged = {"will swrLabel", "will swrValue", "did swrLabel", "did swrValue"};

TEST_F(BNDisplayModelTest, EachSetterAnnouncesItsKeysInOrder) {
    // The first case expands to will forwardValue, the four SWR notices, will and did
    // forwardValueLabel, then did forwardValue. An extra, missing or misplaced notice fails the
    // comparison.
    const NoticeCase cases[] = {
        {"forwardValue", [](BNDisplayModel& m) { m.setForwardValue(100.0f); },
         around("forwardValue", swrChanged + around("forwardValueLabel"))},
        {"reverseValue", [](BNDisplayModel& m) { m.setReverseValue(std::nullopt); },
         around("reverseValue", swrChanged + around("reverseValueLabel"))},
        {"forwardMaxValue", [](BNDisplayModel& m) { m.setForwardMaxValue(140.0f); },
         around("forwardMaxValue", around("forwardMidLabel") + around("forwardMaxLabel"))},
        {"forwardMinValue", [](BNDisplayModel& m) { m.setForwardMinValue(1.0f); },
         around("forwardMinValue", around("forwardMidLabel") + around("forwardMinLabel"))},
        {"reverseMaxValue", [](BNDisplayModel& m) { m.setReverseMaxValue(14.0f); },
         around("reverseMaxValue", around("reverseMidLabel") + around("reverseMaxLabel"))},
        {"reverseMinValue", [](BNDisplayModel& m) { m.setReverseMinValue(1.0f); },
         around("reverseMinValue", around("reverseMidLabel") + around("reverseMinLabel"))},
        {"version", [](BNDisplayModel& m) { m.setVersion("1.0a"); }, around("version")},
        // The setting reported by the meter: stored and announced under the setting's name.
        {"ledDecayRateNoUpdate", [](BNDisplayModel& m) { m.setLedDecayRateNoUpdate(BNRateMedium); },
         around("ledDecayRateNoUpdate", around("ledDecayRate"))},
        // The user's choice: the same, announced under the setting around the whole.
        {"ledType", [](BNDisplayModel& m) { m.setLedType(BNMeasurePeak); },
         around("ledType", around("ledTypeNoUpdate", around("ledType")))},
        {"currentRange", [](BNDisplayModel& m) { m.setCurrentRange(2); }, around("currentRange")},
        {"refused range", [](BNDisplayModel& m) { m.setCurrentRange(3); }, {}},
        {"refused rate", [](BNDisplayModel& m) { m.setRangeDropRate(-1); }, {}},
        {"refused measure", [](BNDisplayModel& m) { m.setSerialTypeNoUpdate(2); }, {}},
    };
    createModel();
    for (const auto& c : cases) {
        // All cases share one model, so the notices of the case before must go, while its values
        // stay.
        notices.clear();
        c.change(*model);
        EXPECT_EQ(notices, c.notices) << c.name;
    }
    // The refused range 3 left the 2 from the case before it. The refused rate and measure left
    // their settings at 0.
    EXPECT_EQ(model->currentRange(), 2);
    EXPECT_EQ(model->rangeDropRate(), 0);
    EXPECT_EQ(model->serialType(), 0);
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("refusing"))) << "level 1 is not shown at level 0";
}

TEST_F(BNDisplayModelTest, DerivedKeysReadTheNewValueAtBothNotices) {
    createModel();
    std::vector<std::string> seen;
    // Only the address of this variable is used, to tell the observer apart.
    int observer = 0;
    model->addObserver(&observer, "forwardMidLabel", [&](platform::ChangeKind, const std::string&) {
        // Read inside the callback, because an observer may fetch the label at the will as well as
        // at the did.
        seen.push_back(model->forwardMidLabel());
    });
    model->setForwardMaxValue(140.0f);
    model->setForwardMaxValue(1.4f);
    // Two changes with two notices each give four entries. Half of 140 is 70; 1.4 counts as 1,
    // whose half is cut to 0. The old label never appears, since the value is stored before the
    // will.
    EXPECT_EQ(seen, (std::vector<std::string>{"70.00 W", "70.00 W", "0.00 W", "0.00 W"}));
    model->setForwardValue(100.0f);
    model->setReverseValue(25.0f);
    // 25 W back from 100 W is a ratio of 0.25 with root 0.5, and (1 + 0.5) / (1 - 0.5) is 3.0.
    EXPECT_EQ(model->swrLabel(), "3.0");
    EXPECT_EQ(model->forwardValueLabel(), "100.00 W");
}

TEST_F(BNDisplayModelTest, NoUpdateSettersStoreIntoTheSettingAndReadZeroThemselves) {
    createModel();
    model->setLedTypeNoUpdate(BNMeasurePeak);
    model->setSerialTypeNoUpdate(BNMeasurePeak);
    model->setLedDecayRateNoUpdate(BNRateFast);
    model->setRangeDropRateNoUpdate(BNRateMedium);
    // The stored value is read back through the plain getters, which share the setting with the
    // NoUpdate setters.
    EXPECT_EQ(model->ledType(), BNMeasurePeak);
    EXPECT_EQ(model->serialType(), BNMeasurePeak);
    EXPECT_EQ(model->ledDecayRate(), BNRateFast);
    EXPECT_EQ(model->rangeDropRate(), BNRateMedium);
    // The NoUpdate getters do not mirror the setting: their sum stays 0 after all four were set.
    EXPECT_EQ(model->ledTypeNoUpdate() + model->serialTypeNoUpdate() + model->ledDecayRateNoUpdate() +
                  model->rangeDropRateNoUpdate(),
              0);
}

TEST_F(BNDisplayModelTest, ConnectionImagesFollowTheLinkNotificationsOrBecomeNone) {
    createModel();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(kBNSerialControlScanningNotification);
    EXPECT_EQ(imageName(), "Scanning");
    center.post(kBNSerialControlConnectedNotification);
    EXPECT_EQ(imageName(), "Connected");
    EXPECT_TRUE(model->isConnected());
    center.post(kBNSerialControlDisconnectedNotification);
    EXPECT_EQ(imageName(), "Disconnected");
    EXPECT_FALSE(model->isConnected());
    // With no images registered, the next notice shows that the image is looked up again each
    // time, and that a missing one clears the old image instead of leaving it.
    platform::ImageRegistry::shared().clear();
    center.post(kBNSerialControlScanningNotification);
    EXPECT_EQ(imageName(), "(none)");
}

TEST_F(BNDisplayModelTest, ABadIntervalChoiceKeepsThePreviousIntervalAndSaysSo) {
    // The message about keeping the interval is not written at the default level 0.
    defaults().setObject(1, "loggingLevel");
    createModel();
    // The third entry of the default table, 1 s, becomes the last good interval that every bad
    // choice below must keep.
    defaults().setObject(3, "updateIntervalIndex");
    EXPECT_FLOAT_EQ(model->updateInterval(), 1.0f);
    // 9 lies past the five entries, 0 lies below the first index, and "x" is no number.
    for (const auto& bad : {nlohmann::json(9), nlohmann::json(0), nlohmann::json("x")}) {
        defaults().setObject(bad, "updateIntervalIndex");
        EXPECT_FLOAT_EQ(model->updateInterval(), 1.0f) << bad;
    }
    // Index 2 now exists in the table, but its entry is negative, so it is refused as well.
    defaults().setObject(nlohmann::json::array({0.5, -2.0}), "updateIndexIntervals");
    defaults().setObject(2, "updateIntervalIndex");
    EXPECT_FLOAT_EQ(model->updateInterval(), 1.0f);
    EXPECT_THAT(log.text(), testing::HasSubstr("keeping 1.00 seconds"));
    EXPECT_EQ(model->updateIndexInterval_4(), "") << "a table of fewer than five entries titles nothing there";

    defaults().setObject(-1.0, "updateInterval");
    EXPECT_FLOAT_EQ(model->updateInterval(), 1.0f) << "a negative override is ignored";
    // A positive override wins even though the index still points to an unusable entry.
    defaults().setObject(0.1, "updateInterval");
    EXPECT_FLOAT_EQ(model->updateInterval(), 0.1f);
}

TEST_F(BNDisplayModelTest, AStoredBadIndexStillPollsAtTheDefaultInterval) {
    // Stored before the model exists, so there is no earlier interval to keep and the default 0.25
    // s has to step in.
    defaults().setObject(42, "updateIntervalIndex");
    createModel();
    EXPECT_FLOAT_EQ(model->updateInterval(), 0.25f);
}

}  // namespace
