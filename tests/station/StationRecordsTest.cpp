// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "link/BNSerialControl.h"
#include "station/BNStationRecords.h"
#include "support/FixedPortList.h"
#include "StationFixture.h"
#include "support/ProcessWide.h"

namespace {

// Checks when the station's readings become records and what each record holds. The link, the
// records and the fixture's station share one model, run loop and notification center. Readings go
// in through the model, a cycle's record is complete once its reverse value is set, and an
// observer collects the records in heard for the tests to compare. The connected notice has to be
// posted after the link is made and before the observer is added, so that heard starts empty.
class StationRecordsTest : public StationFixture {
protected:
    StationRecordsTest() {
        // The link, made after the fixture's connection, said it has none.
        platform::NotificationCenter::defaultCenter().post(kBNSerialControlConnectedNotification);
        records.addObserver(this, [this](const BNStationRecord& record) { heard.push_back(record); });
    }
    // This body runs before the members are destroyed, so the observer is gone before the vector
    // it writes to.
    ~StationRecordsTest() override { records.removeObserver(this); }

    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(processLinkServices(), std::make_shared<FixedPortList>(), false);
    // Declared after link because it is built from it; members are initialised in the order of
    // declaration.
    BNStationRecords records{model, link, station, driver.runLoop(), platform::NotificationCenter::defaultCenter()};
    std::vector<BNStationRecord> heard;
};

TEST_F(StationRecordsTest, ACycleIsOneRecordOfItsOwnReadingsWithWhatChangedInItsMiddle) {
    cycle(80, 2);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event, "reply");
    EXPECT_EQ(heard[0].values.forwardValue, 80.0f);
    EXPECT_EQ(heard[0].values.reverseValue, 2.0f);
    EXPECT_TRUE(heard[0].hasCycle);

    model->setForwardValue(50);  // the next cycle has begun
    model->setVersion("2.0");
    EXPECT_EQ(heard.size(), 1u) << "a record taken in mid-cycle";
    EXPECT_EQ(records.last()->values.forwardValue, 80.0f) << "the last record pairs one cycle's readings";
    // The reverse value ends the cycle: the record is there at once, without the clock moving.
    model->setReverseValue(1);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].values.forwardValue, 50.0f);
    EXPECT_EQ(heard[1].values.reverseValue, 1.0f);
    EXPECT_EQ(heard[1].values.version, "2.0");
    EXPECT_EQ(heard[1].pollCycles, heard[0].pollCycles + 1);
    // The margin lets equal times pass; the check is that time does not run backwards.
    EXPECT_GT(heard[1].clockSeconds, heard[0].clockSeconds - 1e-9);

    model->setForwardMaxValue(14.0f);  // a range change between cycles
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].forwardMaxLabel, "14.00 W") << "a new scale is labelled anew";
    EXPECT_EQ(heard[2].forwardMidLabel, "7.00 W");
    EXPECT_EQ(heard[2].forwardValueLabel, "50.00 W");
    model->setForwardMaxValue(14.0f);  // as every cycle brings it again
    EXPECT_EQ(heard.size(), 3u) << "a reply that changes nothing is no record";
}

// The station's handling of a cycle (the alarm it raises, the peak it holds)
// is in that cycle's record, under the alarm's event: one record, not two.
TEST_F(StationRecordsTest, AnAlarmRaisedByACycleIsThatCyclesRecord) {
    // SWR here is about 3.4, above the default threshold of 3; the limit of 8 cycles ends the loop
    // if no alarm comes.
    for (int i = 0; i < 8 && !station->alarm(); ++i) cycle(100, 30);
    ASSERT_TRUE(station->alarm());
    std::size_t alarms = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        // A second record for the alarm's cycle would repeat a count and break this sequence.
        EXPECT_EQ(heard[i].pollCycles, heard[0].pollCycles + i) << "one record for each cycle";
        if (heard[i].event == "alarm") {
            ++alarms;
            EXPECT_TRUE(heard[i].values.alarm);
            EXPECT_EQ(heard[i].values.forwardValue, 100.0f);
        }
    }
    EXPECT_EQ(alarms, 1u);
}

TEST_F(StationRecordsTest, AnUnchangedCycleIsNoNewsAndALostMeterIsNewsWithoutCurrentReadings) {
    cycle(80, 2);
    cycle(80, 2);
    ASSERT_EQ(heard.size(), 2u) << "every cycle is a record: its time and count are new";
    EXPECT_TRUE(heard[0].isNews);
    EXPECT_FALSE(heard[1].isNews);

    platform::NotificationCenter::defaultCenter().post(kBNSerialControlDisconnectedNotification);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].event, "disconnected");
    EXPECT_TRUE(heard[2].isNews);
    EXPECT_FALSE(heard[2].hasCycle) << "a lost meter's readings are not current";
    EXPECT_EQ(heard[2].values.forwardValue, 80.0f) << "but they are still shown as its last";
}

}  // namespace
