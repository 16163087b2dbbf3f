// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handler/BNResponseHandler.h"
#include "link/BNSerialControl.h"
#include "names/BNNames.h"
#include "platform/DescriptorPoll.h"
#include "platform/UserDefaults.h"
#include "rig/BNWsjtxListener.h"
#include "sim/SimulatedMeter.h"
#include "support/FixedPortList.h"
#include "support/FreePort.h"
#include "support/PeerLoop.h"
#include "support/ProcessWide.h"
#include "support/RigctldConnection.h"
#include "support/RigctldProcess.h"
#include "support/WsjtxPeer.h"
#include "StationFixture.h"

namespace {

using namespace std::chrono_literals;

// Settings shared by the whole process; what a test sets here takes effect on the station it
// already has.
platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// The station with WSJT-X heard beside it: the listener on the virtual
// clock, WSJT-X's side on a real UDP socket of the test.
class WsjtxStationTest : public StationFixture {
protected:
    // Opens the listener on the port picked by the member initializer below, then sets the trip so
    // that one cycle of 60 W and 30 W is enough. A failed open is reported with its error text.
    WsjtxStationTest() {
        std::string error;
        listener = BNWsjtxListener::open(BNWsjtxAddress{"127.0.0.1", port}, error);
        EXPECT_TRUE(listener) << error;
        station->setWsjtx(listener);
        defaults().setObject(3.0, kBNSettingTripThreshold);
        defaults().setObject(0.0, kBNSettingTripGraceSeconds);
    }
    // Takes both sources from the station in the destructor body, while the listener and the
    // test's socket still exist.
    ~WsjtxStationTest() override {
        station->setWsjtx(nullptr);
        station->setRigctld(nullptr);
    }
    // Sends one datagram and waits for its effect. `done` must be false until that datagram is
    // handled, or the wait ends at once and proves nothing. The ASSERTs leave only this helper:
    // the test itself goes on after a failure.
    void hear(const std::string& datagram, const std::function<bool()>& done) {
        ASSERT_TRUE(wsjtx.send(datagram, port));
        ASSERT_TRUE(peers.runUntil(done)) << "not heard";
    }
    // The next halt request sent to the test's socket. Empty both when nothing came in time and
    // when what came is not a well-formed HaltTx.
    std::optional<wsjtx::HaltTx> haltReceived() {
        std::optional<std::string> datagram;
        // An instance asked within the last second is asked again once it is over.
        if (!peers.runUntil([&] { return (datagram = wsjtx.received()).has_value(); },
                            BNWsjtxListener::kShortestHaltIntervalSeconds + 0.5)) {
            return std::nullopt;
        }
        return wsjtx::readHaltTx(*datagram);
    }

    // Declared ahead of the listener, which is opened on it.
    int port = freePort();
    std::shared_ptr<BNWsjtxListener> listener;
    wsjtx::Peer wsjtx;
    PeerLoop peers{driver, 0.05, 0.25};
};

// The meter lost while WSJT-X transmits: the station transmits blind, and
// with "meterLost" among the trip's causes, WSJT-X is asked to halt.
TEST_F(WsjtxStationTest, AMeterLostWhileTheRadioTransmitsTripsAndHaltsIt) {
    // The causes are a list. With "meterLost" alone in it, the trip below can have no other cause.
    defaults().setObject(nlohmann::json{"meterLost"}, kBNSettingTripCauses);
    // One good reading, an SWR of 1.3, so that there is a meter to lose and nothing else to trip
    // on.
    cycle(50, 1);
    hear(wsjtx::status("WSJT-X", 14'074'000, true), [&] { return station->transmitting() == true; });
    // No serial link exists in this fixture, so the test posts the notification of its loss
    // itself.
    platform::NotificationCenter::defaultCenter().post(kBNSerialControlDisconnectedNotification);
    // The trip comes after 2 s without a reading; the limit of 3 s leaves a second to spare.
    ASSERT_TRUE(peers.runUntil([&] { return station->trip(); }, 3.0)) << log.text();
    EXPECT_EQ(station->tripCause(), "meterLost");
    EXPECT_EQ(station->alarms(), std::vector<std::string>{"meterLost"});
    EXPECT_EQ(log.count("TRIP: no reading from the meter for 2 s while the radio transmits"), 1u) << log.text();
    // The test sets no actions, so the halt is among those that apply by default.
    EXPECT_TRUE(haltReceived().has_value()) << "WSJT-X was not asked to halt";
}

TEST_F(WsjtxStationTest, WsjtxGivesTheFrequencyBandAndTransmitterWithoutRigctld) {
    std::vector<std::string> notices;
    station->addObserverForAllKeys(this, [&](platform::ChangeKind kind, const std::string& key) {
        // Observers are told of more than one kind of change; keeping only Did gives one entry for
        // each change made.
        if (kind == platform::ChangeKind::Did) notices.push_back(key);
    });
    // The transmitter is the last of the four to be announced, so waiting for it means the other
    // notices are in.
    hear(wsjtx::status("WSJT-X", 14'074'000, true), [&] { return station->transmitting().has_value(); });
    EXPECT_EQ(station->frequency(), 14'074'000);
    EXPECT_EQ(station->band(), "20m");
    EXPECT_EQ(station->transmitting(), true);
    EXPECT_EQ(station->radioLink(), "WSJT-X heard");
    // The order is part of the check: the frequency is announced before the band that follows from
    // it.
    EXPECT_EQ(notices, (std::vector<std::string>{"radioLink", "frequency", "band", "transmitting"}));
    // The observer holds a reference to the local list, and the close below would add to it.
    station->removeObserver(this);

    // WSJT-X says goodbye, and all it had supplied becomes unknown at once; old values are not
    // kept.
    hear(wsjtx::close("WSJT-X"), [&] { return !station->frequency().has_value(); });
    EXPECT_EQ(station->band(), std::nullopt);
    EXPECT_EQ(station->transmitting(), std::nullopt);
}

TEST_F(WsjtxStationTest, RigctldWinsWhileItAnswersAndWsjtxFillsInWhenItIsGone) {
    if (!RigctldProcess::isInstalled()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    const int rigPort = freePort();
    auto rigctld = std::make_unique<RigctldProcess>(rigPort);
    ASSERT_TRUE(rigctld->isRunning());
    RigctldConnection operatorSide(rigPort);
    // 7.074 MHz here against 14.074 MHz from WSJT-X, so each value shows which source it came
    // from.
    ASSERT_EQ(operatorSide.ask("F 7074000"), "RPRT 0");
    hear(wsjtx::status("WSJT-X", 14'074'000, true), [&] { return station->frequency() == 14'074'000; });

    station->setRigctld(std::make_shared<BNRigctldClient>(BNRigctldAddress{"127.0.0.1", rigPort}));
    ASSERT_TRUE(peers.runUntil([&] { return station->frequency() == 7'074'000; }, 2.0)) << log.text();
    // WSJT-X still says it transmits, rigctld says the PTT is off, and rigctld's word is taken.
    ASSERT_TRUE(peers.runUntil([&] { return station->transmitting() == false; }, 2.0)) << "rigctld's PTT reads off";
    EXPECT_EQ(station->band(), "40m");
    EXPECT_EQ(station->radioLink(), "rigctld connected");
    // Waits on the listener, since the station's frequency is meant not to move. The new 14.076
    // MHz is remembered there for later.
    hear(wsjtx::status("WSJT-X", 14'076'000, true), [&] { return listener->frequency() == 14'076'000; });
    EXPECT_EQ(station->frequency(), 7'074'000) << "WSJT-X won over rigctld";

    rigctld->kill();
    // The loss is noticed by the client in its own time, hence the longer limit.
    ASSERT_TRUE(peers.runUntil([&] { return !station->rigctld()->isConnected(); }, 4.0));
    EXPECT_EQ(station->radioLink(), "rigctld lost");
    // Nothing was sent since the kill: the value is the status heard while rigctld still won, so
    // the listener keeps up even when it is not used.
    EXPECT_EQ(station->frequency(), 14'076'000) << "WSJT-X's status did not fill in";
    EXPECT_EQ(station->transmitting(), true);
    EXPECT_EQ(station->band(), "20m");
}

TEST_F(WsjtxStationTest, ATripAsksTheInstanceHeardToHaltAndAgainWhenItKeysAgain) {
    hear(wsjtx::status("WSJT-X - FT-991", 14'074'000, true), [&] { return station->transmitting() == true; });
    cycle(60, 30);  // SWR 5.8
    ASSERT_TRUE(station->trip());
    const auto halt = haltReceived();
    ASSERT_TRUE(halt) << "no well-formed HaltTx came\n" << log.text();
    // The halt goes to the instance by the very id it gave in its status.
    EXPECT_EQ(halt->id, "WSJT-X - FT-991");
    // False asks for the transmission under way to stop, not just for automatic sending to be
    // turned off.
    EXPECT_FALSE(halt->autoOnly);
    EXPECT_EQ(log.count("asked WSJT-X 'WSJT-X - FT-991' at 127.0.0.1:" + std::to_string(wsjtx.port()) +
                        " to halt its transmission"),
              1u)
        << log.text();

    // The station has to see the transmitter off before it can see it keyed again; a second "on"
    // alone would be no change.
    hear(wsjtx::status("WSJT-X - FT-991", 14'074'000, false), [&] { return station->transmitting() == false; });
    hear(wsjtx::status("WSJT-X - FT-991", 14'074'000, true), [&] { return station->transmitting() == true; });
    // A second halt to the same instance is held back until a second after the first, which
    // haltReceived() allows for.
    ASSERT_TRUE(haltReceived()) << "keyed again while the trip stood, and not halted";
    EXPECT_EQ(log.count("the radio keyed while the trip stands: asking WSJT-X to halt again"), 1u) << log.text();

    EXPECT_TRUE(station->acknowledgeTrip());
    // The same off and on as before, now with no trip standing, so no halt may follow.
    hear(wsjtx::status("WSJT-X - FT-991", 14'074'000, false), [&] { return station->transmitting() == false; });
    hear(wsjtx::status("WSJT-X - FT-991", 14'074'000, true), [&] { return station->transmitting() == true; });
    peers.live(0.5);
    EXPECT_EQ(wsjtx.received(), std::nullopt) << "halted after the acknowledgement";
}

TEST_F(WsjtxStationTest, AnInstanceFirstHeardWhileTheTripStandsIsHalted) {
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    // The trip finds no one to ask and says so, but the request stays open for as long as the trip
    // stands.
    EXPECT_EQ(log.count("cannot ask WSJT-X to halt: none heard"), 1u) << log.text();
    // A heartbeat tells nothing about the transmitter. Being heard at all is enough to be asked to
    // halt.
    hear(wsjtx::heartbeat("WSJT-X"), [&] { return listener->instanceCount() == 1; });
    const auto halt = haltReceived();
    ASSERT_TRUE(halt) << "a WSJT-X heard after the trip was left free to transmit";
    EXPECT_EQ(halt->id, "WSJT-X");
}

TEST_F(WsjtxStationTest, WithoutTheActionWsjtxIsNotHalted) {
    // "unkey" alone leaves out the halt, so WSJT-X must hear nothing although it is known and
    // transmitting.
    defaults().setObject({"unkey"}, kBNSettingTripActions);
    hear(wsjtx::status("WSJT-X", 14'074'000, true), [&] { return station->transmitting() == true; });
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    peers.live(0.5);
    EXPECT_EQ(wsjtx.received(), std::nullopt);
}

// The whole chain from the simulated meter on a pseudo-terminal, with
// WSJT-X's port flooded meanwhile.
class WsjtxFloodTest : public WsjtxStationTest {
protected:
    // Puts the real chain of link, handler and model beside the listener, so that serial polling
    // and the flood of datagrams share one run loop.
    WsjtxFloodTest() {
        handler.setDisplayModel(model);
        handler.setSerialControl(link);
        model->setSerialControl(link);
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
    }
    // Runs before the base destructor: pending requests are dropped and the link let go while the
    // handler and the simulated meter still exist.
    ~WsjtxFloodTest() override {
        driver.runLoop().cancelAllPerformRequests();
        link.reset();
    }

    // The meter comes first because the port list is built from its path, and the link from the
    // port list.
    sim::SimulatedMeter meter{sim::SimulatedMeterOptions{.forwardWatts = 60.0f, .reverseWatts = 1.0f}};
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>(std::vector<std::string>{meter.portPath()});
    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(processLinkServices(), ports);
    BNResponseHandler handler{platform::NotificationCenter::defaultCenter()};
};

TEST_F(WsjtxFloodTest, TenThousandDatagramsNeitherStopPollingNorHideTheLastStatus) {
    // Polling must be under way before the flood, or a gap in it could not be told from a late
    // start.
    ASSERT_TRUE(peers.runUntil([&] { return model->isConnected(); }, 3.0)) << log.text();
    std::vector<double> cycleEnds;
    model->addPollCycleObserver(this, [&](const BNPollCycle& cycle) { cycleEnds.push_back(cycle.endedSeconds); });
    // 10,000 in 100 bursts, one every 10 ms: most are no messages, some are statuses.
    int sent = 0;
    for (int burst = 0; burst < 100; ++burst) {
        for (int i = 0; i < 100; ++i, ++sent) {
            // Every tenth datagram is a status, 1,000 in all; the other 9,000 are 200 equal bytes
            // each. The statuses end at 14,009,990 Hz, so none can be taken for the last one sent
            // below.
            wsjtx.send(i % 10 == 0 ? wsjtx::status("WSJT-X", 14'000'000 + static_cast<std::uint64_t>(sent), false)
                                   : std::string(200, static_cast<char>(i)),
                       port);
        }
        while (platform::pollWatchedDescriptors(driver.runLoop(), 0ms) > 0) driver.runUntilIdle();
        // A hundred steps of 0.01 s make one second of virtual time, enough for about four poll
        // cycles.
        driver.advance(0.01);
    }
    // Sent after the bursts have been read, and checked for having gone out, unlike those in the
    // loop: this is the one that must arrive.
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 21'074'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return station->frequency() == 21'074'000; })) << "the last status was lost";
    // The observer writes to a local list, so it goes before the test ends.
    model->removePollCycleObserver(this);

    // Three ends give at least two gaps to measure; with fewer, the check below could pass on next
    // to nothing.
    ASSERT_GE(cycleEnds.size(), 3u) << "polling stopped during the flood";
    double longestGap = 0.0;
    for (std::size_t i = 1; i < cycleEnds.size(); ++i) longestGap = std::max(longestGap, cycleEnds[i] - cycleEnds[i - 1]);
    // The poll period of 0.25 s and two steps of the clock.
    EXPECT_LE(longestGap, 0.25 + 0.02) << "a poll cycle came late during the flood";
    EXPECT_GT(listener->ignoredDatagrams(), 0u);
    // The datagrams are counted by the listener, but a flood must not fill the log at its default
    // level.
    EXPECT_EQ(log.count("ignored "), 0u) << "said at level 2, not at the default level 0";
}

}  // namespace
