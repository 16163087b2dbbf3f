// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
#include "support/ProcessWide.h"
#include "support/RigctldConnection.h"
#include "support/RigctldProcess.h"
#include "support/StubbornRigctld.h"
#include "support/TemporaryHome.h"
#include "StationFixture.h"

namespace {

using namespace std::chrono_literals;

// The settings the station reads, shared by the whole process. Tests change them with the station
// already built, and it goes by the new values from then on.
platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// The station on a display model fed by hand, on the virtual clock, with
// the trip on at 3.0 and no grace unless a test sets one.
class TripTest : public StationFixture {
protected:
    // The base fixture is complete before this body runs. With the grace at zero, a single
    // cycle(60, 30), an SWR of 5.8, is enough to trip, and many tests below count on that.
    TripTest() {
        defaults().setObject(3.0, kBNSettingTripThreshold);
        defaults().setObject(0.0, kBNSettingTripGraceSeconds);
    }

    // For what needs real time, such as child processes and sockets: it lets them answer while the
    // virtual clock is moved by the same driver.
    PeerLoop peers{driver};
};

// A trip is a latch: it is set by one bad cycle and cleared by acknowledgeTrip() alone, whether
// the SWR falls, the RF goes away or the SWR rises again.
TEST_F(TripTest, ATripStaysUntilAcknowledgedAndIsSaid) {
    int notices = 0;
    // The callback writes to a local of this test, so the observer has to be removed before the
    // test returns.
    station->addDidChangeObserver(this, kBNPropertyTrip, [&] { ++notices; });
    cycle(60, 1);
    EXPECT_FALSE(station->trip());
    cycle(60, 30);
    EXPECT_TRUE(station->trip());
    EXPECT_EQ(log.count("TRIP: SWR 5.8 with 60.00 W forward and 30.00 W reverse; it stands until acknowledged"), 1u)
        << log.text();
    // Good readings first, then no RF at all: neither may end the trip.
    for (int i = 0; i < 8; ++i) cycle(60, 1);
    cycle(0, 0);
    EXPECT_TRUE(station->trip()) << "a trip ended by itself when the SWR fell";
    for (int i = 0; i < 4; ++i) cycle(60, 30);
    // One notice for the trip itself, none for the cycles after it. The count is read before the
    // acknowledgement, which changes the property again.
    EXPECT_EQ(notices, 1) << "said again while it stood";
    EXPECT_TRUE(station->acknowledgeTrip());
    EXPECT_FALSE(station->trip());
    // The return value tells whether a trip was standing, so a second call gives false and logs
    // nothing more.
    EXPECT_FALSE(station->acknowledgeTrip()) << "nothing left to acknowledge";
    EXPECT_EQ(log.count("the trip is acknowledged"), 1u);
    station->removeObserver(this);
}

// A trip that comes at once after an acknowledgement is a new trip, said as one.
TEST_F(TripTest, ATripSoonAfterAnAcknowledgementIsSaidAsTrippedAgain) {
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    // The first trip has no acknowledgement before it to be "again" after.
    EXPECT_FALSE(station->trippedAgain());
    EXPECT_TRUE(station->tripTime().has_value());
    station->acknowledgeTrip();
    // The time belongs to the standing trip and goes with it.
    EXPECT_FALSE(station->tripTime().has_value());
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    EXPECT_TRUE(station->trippedAgain());
    EXPECT_EQ(log.count("TRIP again: SWR 5.8"), 1u) << log.text();
    station->acknowledgeTrip();
    // One second past the window, so that the next trip counts as a fresh one.
    driver.advance(BNStation::kTrippedAgainSeconds + 1.0);
    cycle(60, 30);
    EXPECT_FALSE(station->trippedAgain()) << "a trip a while later is no trip again";
}

TEST_F(TripTest, WithoutAThresholdThereIsNoTrip) {
    // The threshold is the trip's switch: with none set, even 60 W forward against 60 W reverse,
    // an SWR without limit, leaves it off. The alarm does not hang on this setting.
    defaults().removeObjectForKey(kBNSettingTripThreshold);
    for (int i = 0; i < 8; ++i) cycle(60, 60);
    EXPECT_FALSE(station->trip());
    EXPECT_TRUE(station->alarm()) << "the alarm goes on as before";
}

// The command's output joins standard error, which the test captures.
TEST_F(TripTest, TheCommandRunsWithTheValuesInItsEnvironmentWithoutAShell) {
    defaults().setObject({"command"}, kBNSettingTripActions);
    // Each array element becomes one argument as written. The last one, "$HOME;", would be
    // expanded and cut at the semicolon by a shell; here it has to reach printenv whole, as the
    // name of a variable that does not exist.
    defaults().setObject({"/usr/bin/env", "--", "printenv", "BRINTLE_TRIP_SWR", "BRINTLE_TRIP_FORWARD_W",
                          "BRINTLE_TRIP_REVERSE_W", "BRINTLE_TRIP_FREQUENCY_HZ", "$HOME;"},
                         kBNSettingTripCommand);
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    // The command is a real process, so its end is waited for in real time; its output is complete
    // only then.
    ASSERT_TRUE(peers.runUntil([] { return BNTripCommand::running() == 0; }));
    // The blank fourth line is the frequency: with no radio attached the variable is there but
    // empty. If it were not set at all, printenv would print no line for it.
    EXPECT_THAT(log.text(), testing::HasSubstr("5.8\n60\n30\n\n")) << "the values, one a line";
    EXPECT_THAT(log.text(), testing::HasSubstr("the trip command /usr/bin/env failed with exit status 1"))
        << "printenv says 1 for a name it does not know: no shell made '$HOME;' into a path";
}

TEST_F(TripTest, ACommandThatHangsIsKilledAfterTenSecondsAndOneMissingIsSaid) {
    defaults().setObject({"command"}, kBNSettingTripActions);
    defaults().setObject({"sleep", "3600"}, kBNSettingTripCommand);
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    // The command is started within the cycle that trips, so the clock moves below are measured
    // from about here.
    ASSERT_EQ(BNTripCommand::running(), 1u);
    // 9.9 s and then 0.2 s more put the two checks on either side of the ten-second limit.
    driver.advance(9.9);
    EXPECT_TRUE(peers.runUntil([] { return true; }));
    EXPECT_EQ(BNTripCommand::running(), 1u) << "killed early";
    driver.advance(0.2);
    // The kill falls due on the virtual clock, but the process goes away in real time, hence the
    // wait.
    EXPECT_TRUE(peers.runUntil([] { return BNTripCommand::running() == 0; })) << "never killed";
    EXPECT_EQ(log.count("the trip command sleep was still running after 10 s and was killed"), 1u) << log.text();

    // The standing trip has to be cleared first: only a new trip runs the command again.
    station->acknowledgeTrip();
    defaults().setObject({"/no/such/program"}, kBNSettingTripCommand);
    cycle(60, 30);
    // A program that cannot be started is reported with the system's own error text, and leaves
    // nothing running to wait for.
    EXPECT_EQ(log.count("cannot run the trip command /no/such/program: No such file or directory"), 1u) << log.text();
    EXPECT_TRUE(station->trip()) << "the trip stands whatever its command did";
}

// Acknowledged and tripped again and again while a slow command runs: one
// copy at a time, the trips that came meanwhile said once and run once after.
TEST_F(TripTest, OneTripCommandRunsAtATimeAndATripDuringItRunsItOnceMore) {
    defaults().setObject({"command"}, kBNSettingTripActions);
    // Sleeps far longer than the limit, so a run ends only by being killed.
    defaults().setObject({"sleep", "3600"}, kBNSettingTripCommand);
    for (int i = 0; i < 20; ++i) {
        // Every round is a trip of its own, because the one before was acknowledged. The first
        // starts the command; the later ones find it running.
        cycle(60, 30, 0.2);
        ASSERT_TRUE(station->trip());
        station->acknowledgeTrip();
    }
    // This last trip is left standing, so that its action text can be read below.
    cycle(60, 30, 0.2);
    EXPECT_EQ(BNTripCommand::running(), 1u) << "copies of the command at once";
    // Twenty trips came while the command ran, and they make one line between them, not one each.
    EXPECT_EQ(log.count("a trip came while the trip command still runs"), 1u) << log.text();
    ASSERT_EQ(station->tripActions().size(), 1u);
    EXPECT_EQ(station->tripActions()[0].text,
              "the command still runs from the trip before: it runs again once that one ends");

    // Twenty rounds of 0.2 s have used 4 s of the first run's limit, so the rest of it ends that
    // run.
    driver.advance(BNTripCommand::kLongestSeconds - 4.0);  // the first was killed; the one queued now runs
    ASSERT_TRUE(peers.runUntil([&] { return station->tripActions()[0].text == "running the command"; }))
        << station->tripActions()[0].text << "\n" << log.text();
    EXPECT_EQ(BNTripCommand::running(), 1u);
    // The second run gets a full limit of its own. Nothing may follow it: the trips that came
    // meanwhile are folded into one further run.
    driver.advance(BNTripCommand::kLongestSeconds);
    ASSERT_TRUE(peers.runUntil([] { return BNTripCommand::running() == 0; })) << "the queued one was run twice";
    // The action's text is replaced as the run goes on: queued, running, and at last how it ended.
    EXPECT_EQ(station->tripActions()[0].text, "ran the command: still running after 10 s, killed");
}

// What the command did is said as the trip's result; one that made a
// session of its own outlives the kill and is said.
TEST_F(TripTest, TheCommandsOutcomeIsTheTripsWordAndAChildThatLeftItsGroupIsSaid) {
    defaults().setObject({"command"}, kBNSettingTripActions);
    defaults().setObject({"true"}, kBNSettingTripCommand);
    cycle(60, 30);
    ASSERT_TRUE(peers.runUntil([] { return BNTripCommand::running() == 0; }));
    EXPECT_EQ(station->tripActions().at(0).text, "ran the command (exit 0)");
    // An exit status of 0 counts as the command having done its work, so the trip does not warn
    // that the transmitter may still be on.
    EXPECT_FALSE(station->tripLeavesTransmitterOn());
    station->acknowledgeTrip();

    // setsid --fork returns at once and leaves sleep in a new session, outside the command's
    // process group, where a kill of the group cannot reach it. The 30 s bound its life if the
    // test stops early.
    defaults().setObject({"setsid", "--fork", "sleep", "30"}, kBNSettingTripCommand);
    cycle(60, 30);
    ASSERT_TRUE(peers.runUntil([] { return BNTripCommand::running() == 0; }));
    const std::string said = "left process ";
    const auto at = log.text().find(said);
    // Must be an ASSERT: with npos the substr below would start at a meaningless place.
    ASSERT_NE(at, std::string::npos) << "a child in a session of its own went unsaid\n" << log.text();
    // stoi reads the digits after the phrase and stops at the first other character, so the rest
    // of the log does no harm.
    const pid_t escaped = std::stoi(log.text().substr(at + said.size()));
    // kill() returns 0 only if the process exists, so this proves the number in the log and also
    // ends the child.
    EXPECT_EQ(::kill(escaped, SIGKILL), 0) << "the process said is not running";
}

// A radio that says "RPRT 0" to "T 0" and goes on transmitting: the trip
// unkeys it again every second, says the transmitter is still on, and says
// it unkeyed once the PTT reads off.
TEST_F(TripTest, ARadioThatIgnoresTheUnkeyIsUnkeyedAgainEverySecondAndSaidToBeStillOn) {
    StubbornRigctld radio;
    station->setRigctld(std::make_shared<BNRigctldClient>(BNRigctldAddress{"127.0.0.1", radio.port()}));
    // The radio is played by this test and answers only when serve() is called, so each stretch of
    // time has to pass through live() with that callback.
    peers.live(1.5, [&] { radio.serve(); }, 0.05);
    ASSERT_EQ(station->transmitting(), true) << log.text();

    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    // One unkey at the trip and one more each second make about six in 5 s; the bounds of 5 and 7
    // leave room for where the seconds fall.
    peers.live(5.0, [&] { radio.serve(); }, 0.05);
    EXPECT_GE(radio.unkeys(), 5) << "T 0 was not sent again while the PTT read on";
    EXPECT_LE(radio.unkeys(), 7) << "sent more often than once a second";
    ASSERT_EQ(station->tripActions().size(), 1u);
    EXPECT_EQ(station->tripActions()[0].text,
              "T 0 sent through rigctld, but the PTT still reads on: the transmitter is still on");
    // "RPRT 0" is not taken as proof. Only the PTT read back decides whether the transmitter
    // counts as off.
    EXPECT_TRUE(station->tripLeavesTransmitterOn());

    radio.obey();
    peers.live(1.5, [&] { radio.serve(); }, 0.05);
    EXPECT_EQ(station->tripActions()[0].text, "unkeyed through rigctld, PTT read back off");
    EXPECT_FALSE(station->tripLeavesTransmitterOn());
    // The count is taken after the PTT read off, so that the next 3 s must add nothing to it.
    const int unkeysOnceOff = radio.unkeys();
    peers.live(3.0, [&] { radio.serve(); }, 0.05);
    EXPECT_EQ(radio.unkeys(), unkeysOnceOff) << "unkeyed again after the PTT read off";
    EXPECT_EQ(log.count("the radio is unkeyed at last: its PTT reads off"), 1u) << log.text();
    // The station is a fixture member and outlives the local radio, so the client is taken away
    // while its peer still exists.
    station->setRigctld(nullptr);
}

// Turning the trip on with no action able to act is said once, before any trip.
TEST_F(TripTest, ATripOnWithNoActionThatCanActIsSaidOnce) {
    // The fixture turned the trip on with no rigctld, WSJT-X or command there. Whether an action
    // can act is judged once the loop has run, not while the setting is written.
    driver.runUntilIdle();
    EXPECT_FALSE(station->tripCanAct());
    EXPECT_EQ(log.count("the trip is on, but no action can act"), 1u) << log.text();
    // Still on, only at another value: no reason to say it again.
    defaults().setObject(4.0, kBNSettingTripThreshold);
    driver.runUntilIdle();
    EXPECT_EQ(log.count("the trip is on, but no action can act"), 1u) << "said again at each setting";
    // Both settings are needed: the command to run, and "command" among the actions.
    defaults().setObject({"true"}, kBNSettingTripCommand);
    defaults().setObject({"command"}, kBNSettingTripActions);
    driver.runUntilIdle();
    EXPECT_TRUE(station->tripCanAct());
    defaults().removeObjectForKey(kBNSettingTripThreshold);
    // "unkey" cannot act without rigctld, but with the threshold gone there is no trip to warn
    // about.
    defaults().setObject({"unkey"}, kBNSettingTripActions);
    driver.runUntilIdle();
    EXPECT_EQ(log.count("the trip is on, but no action can act"), 1u) << "said with the trip off";
}

// With nothing that can act, the trip says so instead of claiming it stopped the transmitter.
TEST_F(TripTest, ATripWithNoActionThatCanActSaysToStopTransmittingByHand) {
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    // The list is not left empty when nothing can act: it holds one entry that tells the operator
    // what to do.
    ASSERT_EQ(station->tripActions().size(), 1u);
    EXPECT_EQ(station->tripActions()[0].text, "no action is set up: stop transmitting yourself");
    EXPECT_TRUE(station->tripLeavesTransmitterOn());
    EXPECT_EQ(log.count("no trip action could act (no rigctld, no WSJT-X heard, no command): stop transmitting yourself"), 1u)
        << log.text();
    station->acknowledgeTrip();
    // The results go with the trip they belong to.
    EXPECT_TRUE(station->tripActions().empty());
}

// Debian's rigctld with its dummy radio, the simulated meter on a real
// pseudo-terminal and the whole chain of link, handler and model, on the
// virtual clock; the operator's side speaks to rigctld on a connection of its own.
class TripOnTheRadioTest : public TripTest {
protected:
    // Joins the chain before the scan, so that nothing the link reports is missed: the handler
    // gets the model and the link, the model gets the link to poll through. The scan then finds
    // the simulated meter's port.
    TripOnTheRadioTest() {
        handler.setDisplayModel(model);
        handler.setSerialControl(link);
        model->setSerialControl(link);
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
    }
    // Queued requests are cancelled first, so that none runs on objects already gone. The link is
    // released here, while the handler still lives; left to the members' own order, the handler
    // would go first.
    ~TripOnTheRadioTest() override {
        station->setRigctld(nullptr);
        driver.runLoop().cancelAllPerformRequests();
        link.reset();
    }
    // Moves the clock a step at a time, letting real peers answer, until `done` or `seconds` passed; the time it took.
    std::optional<double> liveUntil(const std::function<bool()>& done, double seconds) {
        // Measured on the virtual clock, so the result does not depend on how fast the machine is.
        // Its grain is the 0.01 s step below.
        const double start = driver.now();
        while (driver.now() - start <= seconds) {
            while (platform::pollWatchedDescriptors(driver.runLoop(), 2ms) > 0) driver.runUntilIdle();
            // Asked before the clock moves, so a condition that already holds gives 0.0. An empty
            // result means it never held.
            if (done()) return driver.now() - start;
            driver.advance(0.01);
        }
        return std::nullopt;
    }

    // 60 W and 1 W are an SWR of 1.3, well below the threshold, so nothing trips until a test
    // raises the reverse power. The order of these members matters: the port list needs the
    // meter's path, and the link needs the port list.
    sim::SimulatedMeter meter{sim::SimulatedMeterOptions{.forwardWatts = 60.0f, .reverseWatts = 1.0f}};
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>(std::vector<std::string>{meter.portPath()});
    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(processLinkServices(), ports);
    BNResponseHandler handler{platform::NotificationCenter::defaultCenter()};
};

TEST_F(TripOnTheRadioTest, TheRadioIsUnkeyedWithinAPollCycleAndStaysUnkeyedUntilAcknowledged) {
    if (!RigctldProcess::isInstalled()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    // A port of its own, so that no other rigctld on the machine is spoken to.
    const int port = freePort();
    RigctldProcess rigctld(port);
    ASSERT_TRUE(rigctld.isRunning());
    RigctldConnection operatorSide(port);
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    station->setRigctld(std::make_shared<BNRigctldClient>(BNRigctldAddress{"127.0.0.1", port}));
    // Both have to be true before the SWR rises: readings arriving from the meter, and the station
    // knowing that the radio is keyed.
    ASSERT_TRUE(liveUntil([&] { return model->isConnected() && station->transmitting() == true; }, 3.0)) << log.text();
    ASSERT_FALSE(station->trip());

    meter.setReverseWatts(30.0f);  // SWR 5.8, above the hard threshold
    // Asks rigctld itself and not the station, so it is the radio's state that counts and not what
    // the station believes.
    const auto unkeyed = liveUntil([&] { return operatorSide.ask("t") == "0"; }, 2.0);
    ASSERT_TRUE(unkeyed.has_value()) << "the radio still transmits\n" << log.text();
    // At worst the change just misses a cycle (0.25 s) and then has to last the persistence (0.2
    // s); 0.02 s is two steps of the clock.
    EXPECT_LE(*unkeyed, 0.25 + 0.2 + 0.02) << "more than a poll cycle and the persistence";
    EXPECT_TRUE(station->trip());
    // The station learns of the unkeying by its own question, whose answer may come later than the
    // one to the operator's side.
    ASSERT_TRUE(peers.runUntil([&] { return station->transmitting() == false; })) << "its check with \"t\" never came back";
    EXPECT_THAT(log.text(), testing::HasSubstr("the radio is unkeyed: its PTT reads off"));

    // The operator keys again with the trip still standing.
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    const auto unkeyedAgain = liveUntil([&] { return operatorSide.ask("t") == "0"; }, 2.0);
    ASSERT_TRUE(unkeyedAgain.has_value()) << "keyed again while the trip stood\n" << log.text();
    // This time there is no SWR to measure: the station acts as soon as its next poll of rigctld
    // reads the PTT on, so one poll interval is the limit.
    EXPECT_LE(*unkeyedAgain, BNRigctldClient::kPollIntervalSeconds + 0.02);
    ASSERT_TRUE(peers.runUntil([&] { return station->transmitting() == false; }));
    EXPECT_EQ(log.count("the radio keyed while the trip stands: unkeying it again"), 1u) << log.text();

    meter.setReverseWatts(1.0f);
    // The acknowledgement has to wait until the model has the low reading. With the old 30 W still
    // in it, the next cycle could trip anew and unkey the radio for a good reason.
    ASSERT_TRUE(liveUntil([&] { return model->reverseValue() == 1.0f; }, 1.0));
    EXPECT_TRUE(station->acknowledgeTrip());
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    // The optional is tested for holding a time, not for its value, so an unkeying after 0.0 s
    // would fail this too.
    EXPECT_FALSE(liveUntil([&] { return operatorSide.ask("t") == "0"; }, 2.5)) << "unkeyed after the acknowledgement";
}

}  // namespace
