#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LinkTestFixture.h"
#include "sim/SimulatedMeter.h"

namespace {

using HangUpTest = LinkTestFixture;

TEST_F(HangUpTest, AHungUpPortIsNotWatchedAgainAndEndsAsALostMeter) {
    sim::SimulatedMeter meter;
    connectVia(meter.portPath());

    link->pushCommand("F");
    meter.hangUp();  // unplugged before the reply
    const auto turnsBefore = driver.turns();
    driver.advance(2.9);

    EXPECT_FALSE(driver.overran()) << "the link spun on the hung-up port";
    EXPECT_LE(driver.turns() - turnsBefore, 3u) << "the loop kept waking while the port stayed open";
    EXPECT_GT(link->serialDescriptor(), 0) << "the port is still open until the reply is due";
    EXPECT_FALSE(driver.runLoop().hasWatches());
    EXPECT_THAT(quiet.text(), testing::HasSubstr(meter.portPath() + " hung up (unplugged?)"));

    driver.advance(0.1);
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateDisconnected);
    EXPECT_EQ(link->serialPort(), "");
    EXPECT_EQ(eventNames(), std::vector<std::string>{"disconnected"});
}

}  // namespace
