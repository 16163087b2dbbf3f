#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "handler/BNResponseHandler.h"
#include "link/BNSerialControl.h"
#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/DescriptorPoll.h"
#include "platform/ImageRegistry.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "rig/BNRigctldClient.h"
#include "sim/SimulatedMeter.h"
#include "station/BNStation.h"
#include "station/BNTripCommand.h"
#include "support/CapturedStderr.h"
#include "support/FixedPortList.h"
#include "support/FreePort.h"
#include "support/PeerLoop.h"
#include "support/RigctldConnection.h"
#include "support/RigctldProcess.h"
#include "support/TemporaryHome.h"
#include "StationFixture.h"

namespace {

using namespace std::chrono_literals;

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// The station on a display model fed by hand, on the virtual clock, with
// the trip on at 3.0 and no grace unless a test sets one.
class TripTest : public StationFixture {
protected:
    TripTest() {
        defaults().setObject(3.0, kBNSettingTripThreshold);
        defaults().setObject(0.0, kBNSettingTripGraceSeconds);
    }

    PeerLoop peers{driver};
};

TEST_F(TripTest, ATripStaysUntilAcknowledgedAndIsSaid) {
    int notices = 0;
    station->addDidChangeObserver(this, kBNPropertyTrip, [&] { ++notices; });
    cycle(60, 1);
    EXPECT_FALSE(station->trip());
    cycle(60, 30);
    EXPECT_TRUE(station->trip());
    EXPECT_EQ(log.count("TRIP: SWR 5.8 with 60.00 W forward and 30.00 W reverse; it stands until acknowledged"), 1u)
        << log.text();
    for (int i = 0; i < 8; ++i) cycle(60, 1);
    cycle(0, 0);
    EXPECT_TRUE(station->trip()) << "a trip ended by itself when the SWR fell";
    for (int i = 0; i < 4; ++i) cycle(60, 30);
    EXPECT_EQ(notices, 1) << "said again while it stood";
    EXPECT_TRUE(station->acknowledgeTrip());
    EXPECT_FALSE(station->trip());
    EXPECT_FALSE(station->acknowledgeTrip()) << "nothing left to acknowledge";
    EXPECT_EQ(log.count("the trip is acknowledged"), 1u);
    station->removeObserver(this);
}

TEST_F(TripTest, WithoutAThresholdThereIsNoTrip) {
    defaults().removeObjectForKey(kBNSettingTripThreshold);
    for (int i = 0; i < 8; ++i) cycle(60, 60);
    EXPECT_FALSE(station->trip());
    EXPECT_TRUE(station->alarm()) << "the alarm goes on as before";
}

// The command's output joins standard error, which the test captures.
TEST_F(TripTest, TheCommandRunsWithTheValuesInItsEnvironmentWithoutAShell) {
    defaults().setObject({"command"}, kBNSettingTripActions);
    defaults().setObject({"/usr/bin/env", "--", "printenv", "BRINTLE_TRIP_SWR", "BRINTLE_TRIP_FORWARD_W",
                          "BRINTLE_TRIP_REVERSE_W", "BRINTLE_TRIP_FREQUENCY_HZ", "$HOME;"},
                         kBNSettingTripCommand);
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    ASSERT_TRUE(peers.runUntil([] { return BNTripCommand::running() == 0; }));
    EXPECT_THAT(log.text(), testing::HasSubstr("5.8\n60\n30\n\n")) << "the values, one a line";
    EXPECT_THAT(log.text(), testing::HasSubstr("the trip command /usr/bin/env failed with exit status 1"))
        << "printenv says 1 for a name it does not know: no shell made '$HOME;' into a path";
}

TEST_F(TripTest, ACommandThatHangsIsKilledAfterTenSecondsAndOneMissingIsSaid) {
    defaults().setObject({"command"}, kBNSettingTripActions);
    defaults().setObject({"sleep", "3600"}, kBNSettingTripCommand);
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    ASSERT_EQ(BNTripCommand::running(), 1u);
    driver.advance(9.9);
    EXPECT_TRUE(peers.runUntil([] { return true; }));
    EXPECT_EQ(BNTripCommand::running(), 1u) << "killed early";
    driver.advance(0.2);
    EXPECT_TRUE(peers.runUntil([] { return BNTripCommand::running() == 0; })) << "never killed";
    EXPECT_EQ(log.count("the trip command sleep was still running after 10 s and was killed"), 1u) << log.text();

    station->acknowledgeTrip();
    defaults().setObject({"/no/such/program"}, kBNSettingTripCommand);
    cycle(60, 30);
    EXPECT_EQ(log.count("cannot run the trip command /no/such/program: No such file or directory"), 1u) << log.text();
    EXPECT_TRUE(station->trip()) << "the trip stands whatever its command did";
}

// Debian's rigctld with its dummy radio, the simulated meter on a real
// pseudo-terminal and the whole chain of link, handler and model, on the
// virtual clock; the operator's side speaks to rigctld on a connection of its own.
class TripOnTheRadioTest : public TripTest {
protected:
    TripOnTheRadioTest() {
        handler.setDisplayModel(model);
        handler.setSerialControl(link);
        model->setSerialControl(link);
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
    }
    ~TripOnTheRadioTest() override {
        station->setRigctld(nullptr);
        driver.runLoop().cancelAllPerformRequests();
        link.reset();
    }
    // Moves the clock a step at a time, letting real peers answer, until `done` or `seconds` passed; the time it took.
    std::optional<double> liveUntil(const std::function<bool()>& done, double seconds) {
        const double start = driver.now();
        while (driver.now() - start <= seconds) {
            while (platform::pollWatchedDescriptors(driver.runLoop(), 2ms) > 0) driver.runUntilIdle();
            if (done()) return driver.now() - start;
            driver.advance(0.01);
        }
        return std::nullopt;
    }

    sim::SimulatedMeter meter{sim::SimulatedMeterOptions{.forwardWatts = 60.0f, .reverseWatts = 1.0f}};
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>(std::vector<std::string>{meter.portPath()});
    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(ports);
    BNResponseHandler handler;
};

TEST_F(TripOnTheRadioTest, TheRadioIsUnkeyedWithinAPollCycleAndStaysUnkeyedUntilAcknowledged) {
    if (!RigctldProcess::isInstalled()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    const int port = freePort();
    RigctldProcess rigctld(port);
    ASSERT_TRUE(rigctld.isRunning());
    RigctldConnection operatorSide(port);
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    station->setRigctld(std::make_shared<BNRigctldClient>(BNRigctldAddress{"127.0.0.1", port}));
    ASSERT_TRUE(liveUntil([&] { return model->isConnected() && station->transmitting() == true; }, 3.0)) << log.text();
    ASSERT_FALSE(station->trip());

    meter.setReverseWatts(30.0f);  // SWR 5.8, above the hard threshold
    const auto unkeyed = liveUntil([&] { return operatorSide.ask("t") == "0"; }, 2.0);
    ASSERT_TRUE(unkeyed.has_value()) << "the radio still transmits\n" << log.text();
    EXPECT_LE(*unkeyed, 0.25 + 0.2 + 0.02) << "more than a poll cycle and the persistence";
    EXPECT_TRUE(station->trip());
    ASSERT_TRUE(peers.runUntil([&] { return station->transmitting() == false; })) << "its check with \"t\" never came back";
    EXPECT_THAT(log.text(), testing::HasSubstr("the radio is unkeyed: its PTT reads off"));

    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    const auto unkeyedAgain = liveUntil([&] { return operatorSide.ask("t") == "0"; }, 2.0);
    ASSERT_TRUE(unkeyedAgain.has_value()) << "keyed again while the trip stood\n" << log.text();
    EXPECT_LE(*unkeyedAgain, BNRigctldClient::kPollIntervalSeconds + 0.02);
    ASSERT_TRUE(peers.runUntil([&] { return station->transmitting() == false; }));
    EXPECT_EQ(log.count("the radio keyed while the trip stands: unkeying it again"), 1u) << log.text();

    meter.setReverseWatts(1.0f);
    ASSERT_TRUE(liveUntil([&] { return model->reverseValue() == 1.0f; }, 1.0));
    EXPECT_TRUE(station->acknowledgeTrip());
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    EXPECT_FALSE(liveUntil([&] { return operatorSide.ask("t") == "0"; }, 2.5)) << "unkeyed after the acknowledgement";
}

}  // namespace
