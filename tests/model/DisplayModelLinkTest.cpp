// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ModelTestFixture.h"
#include "support/FixedPortList.h"
#include "sim/SimulatedMeter.h"
#include "support/ProcessWide.h"

namespace {

// The model on a real link to a simulated meter, created in the
// application's order: the model first, then the link, then the reference.
class DisplayModelLinkTest : public ModelTestFixture {
protected:
    // Keeps a model the test has already created, so settings and model values can be prepared
    // before the link comes up.
    void connect() {
        if (!model) createModel();
        link = BNSerialControl::create(processLinkServices(), ports);
        model->setSerialControl(link);
        // The port is listed only now; the scan started next finds just the simulated meter.
        ports->ports = std::vector<std::string>{meter.portPath()};
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(model->isConnected());
    }
    // What the meter received after its probe.
    std::string sent() const { return meter.transcriptSince(1); }
    // Counts only this model's poll calls, not other work waiting in the loop.
    std::size_t pendingCycles() { return driver.runLoop().pendingCallCount(model.get(), "updateDisplay"); }

    // Waiting calls are cancelled and the link is released first, while the meter, the model and
    // the loop still exist.
    ~DisplayModelLinkTest() override {
        driver.runLoop().cancelAllPerformRequests();
        link.reset();
    }

    // Declared before the link, so it is destroyed after it.
    sim::SimulatedMeter meter;
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>();
    std::shared_ptr<BNSerialControl> link;
};

TEST_F(DisplayModelLinkTest, OnConnectionAsksForSettingsRangingAndAFirstCycle) {
    connect();
    // Within this text, 0BC switches ranging to automatic and FRBC is one poll cycle. The probe
    // itself is left out by sent().
    EXPECT_EQ(sent(), "X0BCFRBCV");
    EXPECT_EQ(model->version(), std::nullopt) << "no response handler here";
    EXPECT_EQ(pendingCycles(), 1u);
    // The first cycle ran on connection and armed the next one for the default 0.25 s.
    driver.advance(0.25);
    EXPECT_EQ(sent(), "X0BCFRBCVFRBC");
}

TEST_F(DisplayModelLinkTest, WithAutomaticRangingOffTheFixedRangeTakesItsPlace) {
    defaults().setObject(false, "automaticRanging");
    createModel();
    model->setCurrentRange(1);  // no link yet: nothing is sent
    connect();
    // The command for a fixed range is the index plus one, so range 1 is sent as 2 in the place
    // where 0 stood.
    EXPECT_EQ(sent(), "X2BCFRBCV");
}

// A change to the model and the exact commands the meter must receive for it, with saving to flash
// switched on and off.
struct SettingCase {
    const char* name;
    std::function<void(BNDisplayModel&)> change;
    const char* withFlash;
    const char* withoutFlash;
};

TEST_F(DisplayModelLinkTest, SettingsSettersSendTheirCommandAndSaveWhenAsked) {
    // W saves to flash and follows a setting only. A range change is never saved, and while
    // ranging is automatic it sends 0 again instead of the chosen range. The NoUpdate setter sends
    // nothing, as it takes over what the meter reported.
    const SettingCase cases[] = {
        {"ledDecayRate medium", [](BNDisplayModel& m) { m.setLedDecayRate(BNRateMedium); }, "5W", "5"},
        {"rangeDropRate fast", [](BNDisplayModel& m) { m.setRangeDropRate(BNRateFast); }, "9W", "9"},
        {"ledType average", [](BNDisplayModel& m) { m.setLedType(BNMeasureAverage); }, "MW", "M"},
        {"ledType peak", [](BNDisplayModel& m) { m.setLedType(BNMeasurePeak); }, "MW", "M"},
        {"serialType peak", [](BNDisplayModel& m) { m.setSerialType(BNMeasurePeak); }, "NW", "N"},
        {"currentRange 1, automatic", [](BNDisplayModel& m) { m.setCurrentRange(1); }, "0BC", "0BC"},
        {"noUpdate", [](BNDisplayModel& m) { m.setLedDecayRateNoUpdate(BNRateFast); }, "", ""},
        {"refused", [](BNDisplayModel& m) { m.setLedDecayRate(3); }, "", ""},
    };
    defaults().setObject(3600.0, "updateInterval");  // keep poll cycles out of the way
    connect();
    for (const bool flash : {true, false}) {
        defaults().setObject(flash, "writeSettingsToFlash");
        for (const auto& c : cases) {
            driver.advance(BNDisplayModel::kShortestFlashWriteInterval);  // each case's "W" goes out at once
            const std::size_t before = meter.commandCount();
            c.change(*model);
            driver.runUntilIdle();
            EXPECT_EQ(meter.transcriptSince(before), flash ? c.withFlash : c.withoutFlash)
                << c.name << (flash ? " with flash" : " without flash");
        }
    }
    // Five cases end in W, and only the first round has saving switched on.
    EXPECT_EQ(meter.flashWrites(), 5);
}

// Whatever asks for it, the window or remote control: a flash memory
// wears out with its writes.
TEST_F(DisplayModelLinkTest, TheFlashIsWrittenAtMostOnceEveryTenSecondsAndAfterTheLastChange) {
    defaults().setObject(3600.0, "updateInterval");
    defaults().setObject(2, "loggingLevel");
    connect();
    const std::size_t before = meter.commandCount();
    // Time zero: no save came shortly before, so the command and its W go out together.
    model->setLedDecayRate(BNRateFast);
    driver.advance(1.0);
    model->setRangeDropRate(BNRateSlow);
    driver.advance(1.0);
    model->setLedDecayRate(BNRateMedium);
    // The clock now stands at 9.9 s. The second change came at 1 s, which is why the log speaks of
    // 9.0 seconds left.
    driver.advance(7.9);
    EXPECT_EQ(meter.transcriptSince(before), "6W75") << "the second and third wait";
    EXPECT_THAT(log.text(), testing::HasSubstr("saving the settings to the meter's flash in 9.0 seconds: it is written "
                                               "at most once every 10 seconds"));
    driver.advance(0.1);
    EXPECT_EQ(meter.transcriptSince(before), "6W75W") << "one write for both, 10 s after the first";
    EXPECT_EQ(meter.flashWrites(), 2);
    EXPECT_EQ(meter.ledDecayRate(), BNRateMedium);
    EXPECT_EQ(meter.rangeDropRate(), BNRateSlow);
    driver.advance(60.0);
    EXPECT_EQ(meter.flashWrites(), 2) << "nothing more to save";
}

// The range was never chosen, so index 0 goes out as 1. Changing the setting is enough; no setter
// of the model is called.
TEST_F(DisplayModelLinkTest, SwitchingAutomaticRangingOffSendsTheFixedRange) {
    connect();
    const std::size_t before = meter.commandCount();
    defaults().setObject(false, "automaticRanging");
    driver.runUntilIdle();
    EXPECT_EQ(meter.transcriptSince(before), "1BC");
}

TEST_F(DisplayModelLinkTest, ANewIntervalCancelsTheCycleRunsOneAndReArmsAfterIt) {
    defaults().setObject(2, "loggingLevel");
    connect();
    // Stops in the middle of the 0.25 s wait, so an old cycle is pending when the interval
    // changes.
    driver.advance(0.1);
    std::size_t before = meter.commandCount();
    defaults().setObject(5, "updateIntervalIndex");
    driver.runUntilIdle();
    EXPECT_EQ(meter.transcriptSince(before), "FRBC") << "one cycle at once";
    EXPECT_EQ(pendingCycles(), 1u) << "the old cycle was not cancelled";
    EXPECT_THAT(log.text(), testing::EndsWith(" - set update interval to 5.00\n"));

    before = meter.commandCount();
    // The old cycle would have run 0.15 s after the change. Silence for 4.9 s shows it is gone,
    // and the next one comes at 5 s.
    driver.advance(4.9);
    EXPECT_EQ(meter.commandCount(), before);
    driver.advance(0.1);
    EXPECT_EQ(meter.transcriptSince(before), "FRBC");
}

// A meter slower than the interval: each poll takes 0.8 s, one starts every 0.25 s.
TEST_F(DisplayModelLinkTest, APollIsSkippedWhileTheLastIsStillQueuedSoNoBacklogGrows) {
    defaults().setObject(2, "loggingLevel");
    sim::SimulatedMeter slow(sim::SimulatedMeterOptions{.replyDelaySeconds = 0.2});
    // Wired up by hand, because connect() would attach the fixture's quick meter.
    createModel();
    link = BNSerialControl::create(processLinkServices(), ports);
    model->setSerialControl(link);
    ports->ports = std::vector<std::string>{slow.portPath()};
    link->scanAllSerialPorts(nullptr);
    // The reply to the probe takes clock time here, so running until idle would not be enough to
    // connect.
    driver.advance(1.0);
    ASSERT_TRUE(model->isConnected());

    std::size_t longestQueue = 0;
    for (int i = 0; i < 1200; ++i) {  // 60 s
        driver.advance(0.05);
        longestQueue = std::max(longestQueue, link->queuedCommandCount());
    }
    // Four commands make one poll, so a longer queue would mean that a second poll was added
    // behind an unfinished one.
    EXPECT_LE(longestQueue, 4u) << "a backlog built up";
    const std::size_t sent = slow.commandCount();
    // At full pace 300 commands fit into the minute; 280 leaves room for short gaps between polls.
    EXPECT_GE(sent, 280u) << "the meter was left idle";  // 60 s at 0.2 s a command
    EXPECT_THAT(log.text(), testing::HasSubstr("skipping a poll: "));

    // A setting waits behind one poll at most.
    model->setLedType(BNMeasurePeak);
    // At most four commands wait ahead, which takes 0.8 s, so one second is enough for the setting
    // to arrive.
    driver.advance(1.0);
    EXPECT_THAT(slow.transcriptSince(sent), testing::HasSubstr("M"));
}

TEST_F(DisplayModelLinkTest, AnUpdateIntervalOverrideTakesEffectAtTheNextReArm) {
    connect();                               // a cycle is armed for 0.25
    defaults().setObject(0.1, "updateInterval");
    // Setting the override did not disturb the armed cycle: it runs at 0.25 s, and the next is due
    // at 0.35 s.
    driver.advance(0.26);                    // it runs and re-arms for 0.1 later
    std::size_t before = meter.commandCount();
    driver.advance(0.1);
    EXPECT_EQ(meter.transcriptSince(before), "FRBC");

    // Zero removes the override, and the interval comes from the index again.
    defaults().setObject(0.0, "updateInterval");
    driver.advance(0.1);                     // the cycle armed with 0.1 runs, re-arms with 0.25
    before = meter.commandCount();
    // The cycle at 0.45 s armed the next for 0.70 s. The clock reaches 0.66 s here and 0.71 s
    // after the next step.
    driver.advance(0.2);
    EXPECT_EQ(meter.commandCount(), before);
    driver.advance(0.05);
    EXPECT_EQ(meter.transcriptSince(before), "FRBC");
}

TEST_F(DisplayModelLinkTest, NoCycleRunsAfterDisconnection) {
    connect();
    meter.setSilent(true);
    // The pending cycle runs at 0.25 s and gets no answer, which leaves three seconds for the link
    // to give up.
    driver.advance(3.25);
    EXPECT_FALSE(model->isConnected());
    EXPECT_EQ(imageName(), "Disconnected");
    EXPECT_EQ(pendingCycles(), 0u);
    // Ten more seconds without a command show that no cycle was left behind to poll a lost meter.
    const std::size_t before = meter.commandCount();
    driver.advance(10.0);
    EXPECT_EQ(meter.commandCount(), before);
}

TEST_F(DisplayModelLinkTest, ScanningLetsAPendingCycleRunOnceAndStop) {
    connect();
    // A silent meter keeps the scan from finishing, so the scanning state lasts while the pending
    // cycle comes due.
    meter.setSilent(true);
    link->scanSerialPortListForBrintle(std::vector<std::string>{meter.portPath()});
    EXPECT_EQ(imageName(), "Scanning");
    EXPECT_EQ(pendingCycles(), 1u) << "scanning does not cancel the pending cycle";
    driver.advance(0.25);
    EXPECT_EQ(pendingCycles(), 0u) << "the cycle ran and did not re-arm";
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateScanning);
    // V is the scan's probe. Had the cycle been allowed to send, its FRBC would stand at the end.
    EXPECT_THAT(meter.transcriptText(), testing::EndsWith("V")) << "the cycle's pushes were refused";
}

TEST_F(DisplayModelLinkTest, ARescanEndingInANewConnectionKeepsOneCycle) {
    connect();
    link->scanSerialPortListForBrintle(std::vector<std::string>{meter.portPath()});
    driver.runUntilIdle();
    ASSERT_TRUE(model->isConnected());
    // The earlier cycle was still pending when the new connection started its own. It must be
    // replaced, or the meter would be polled twice per interval.
    EXPECT_EQ(pendingCycles(), 1u);
}

TEST_F(DisplayModelLinkTest, WithoutALinkPushingDoesNothing) {
    createModel();
    // The choice is stored even though there is no link to send it over.
    model->setLedDecayRate(BNRateFast);
    model->updateDisplay();
    EXPECT_EQ(model->ledDecayRate(), BNRateFast);
    EXPECT_EQ(meter.transcriptText(), "");
}

}  // namespace
