// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LinkTestFixture.h"
#include "sim/SimulatedMeter.h"

namespace {

using HangUpTest = LinkTestFixture;

// A pulled adapter is a lost meter at once, whether a reply was awaited or
// the link sat idle between polls: not when the reply would have been due.
TEST_F(HangUpTest, AHungUpPortEndsTheConnectionAtOnceAsALostMeter) {
    for (const bool awaitingReply : {true, false}) {
        SCOPED_TRACE(awaitingReply ? "awaiting a reply" : "idle");
        sim::SimulatedMeter meter;
        connectVia(meter.portPath());
        events.clear();
        if (awaitingReply) link->pushCommand("F");
        meter.hangUp();
        const auto turnsBefore = driver.turns();
        driver.advance(0.001);

        EXPECT_FALSE(driver.overran()) << "the link spun on the hung-up port";
        EXPECT_LE(driver.turns() - turnsBefore, 3u);
        EXPECT_EQ(link->serialControlState(), BNSerialControlStateDisconnected);
        EXPECT_EQ(link->serialPort(), "");
        EXPECT_EQ(link->serialDescriptor(), 0) << "the port is closed";
        EXPECT_FALSE(driver.runLoop().hasWatches());
        EXPECT_EQ(eventNames(), std::vector<std::string>{"disconnected"});
        EXPECT_THAT(quiet.text(), testing::HasSubstr(meter.portPath() + " hung up (unplugged?)"));
        driver.advance(5.0);
        EXPECT_EQ(eventNames(), std::vector<std::string>{"disconnected"}) << "said once";
    }
}

}  // namespace
