// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LinkTestFixture.h"
#include "platform/UserDefaults.h"
#include "sim/PseudoTerminal.h"
#include "sim/SimulatedMeter.h"
#include "support/ProcessWide.h"

using sim::SimulatedMeter;
using sim::SimulatedMeterOptions;
using Names = std::vector<std::string>;

namespace {

class LinkControllerTest : public LinkTestFixture {
protected:
    // The reference stays valid when more meters are added: the vector holds pointers, so growing
    // it moves those and not the meters.
    SimulatedMeter& addMeter(SimulatedMeterOptions options = {}) {
        meters.push_back(std::make_unique<SimulatedMeter>(options));
        return *meters.back();
    }
    void connectTo(SimulatedMeter& meter) { connectVia(meter.portPath()); }

    // Kept until the test ends, so a port probed earlier stays open on the meter's side while
    // later ones are tried. Being members of the derived class, they are destroyed before the
    // members of the base fixture.
    std::vector<std::unique_ptr<SimulatedMeter>> meters;
};

TEST_F(LinkControllerTest, StartsDisconnectedAndProbesNothingWithoutAStoredPort) {
    createLink();
    driver.advance(10.0);
    EXPECT_EQ(eventNames(), Names{"disconnected"});
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateDisconnected);
    EXPECT_EQ(link->serialPort(), "");
    // Ten virtual seconds pass without the port list being read even once: a start without a
    // stored port does not turn into a scan.
    EXPECT_EQ(ports->enumerations, 0);
}

TEST_F(LinkControllerTest, ProbesTheStoredPortOnALaterTurnAndStoresThePortAtDestruction) {
    SimulatedMeter& meter = addMeter();
    platform::UserDefaults::standard().setObject(meter.portPath(), "kSerialPort");
    createLink();
    // Both notices are already out when creation returns, though no byte has been written; the
    // probe waits for a turn of the run loop.
    EXPECT_EQ(eventNames(), (Names{"disconnected", "scanning"}));
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateScanning);
    EXPECT_EQ(meter.transcriptText(), "") << "the probe went out inside construction";

    driver.runUntilIdle();
    EXPECT_EQ(meter.transcriptText(), "V");
    EXPECT_EQ(eventNames(), (Names{"disconnected", "scanning", "connected"}));
    // The probe and its reply take turns of the loop but no virtual time, so no timer was involved
    // in connecting.
    EXPECT_EQ(driver.now(), 0.0);

    // With the key removed first, the value found below can only have been written when the link
    // was destroyed.
    platform::UserDefaults::standard().removeObjectForKey("kSerialPort");
    link.reset();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("kSerialPort"), meter.portPath());
}

TEST_F(LinkControllerTest, SettingNoPortHoldsTheEmptyTextAndLeavesTheRememberedPort) {
    platform::UserDefaults::standard().setObject("/dev/brintle-no-such-port", "kSerialPort");
    createLink();
    driver.runUntilIdle();
    // No port reads back as the empty string. It does not erase the stored key either, and the
    // path stored here never answered, so destruction has nothing new to store.
    link->setSerialPort(std::nullopt);
    EXPECT_EQ(link->serialPort(), "");
    link.reset();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("kSerialPort"), "/dev/brintle-no-such-port");
}

// A meter lost, switched off or pulled out is probed again at the next
// start: what is remembered is the last port on which a meter answered,
// whatever came after it in the run.
TEST_F(LinkControllerTest, TheLastPortOnWhichAMeterAnsweredIsRemembered) {
    struct Case {
        const char* name;
        std::function<void(SimulatedMeter& meter)> after;
    };
    const Case cases[] = {
        {"still connected", [](SimulatedMeter&) {}},
        {"lost: no reply",
         [this](SimulatedMeter& meter) {
             // Silence comes before the push, so the command gets no reply, and advancing by
             // exactly the reply limit ends the connection.
             meter.setSilent(true);
             link->pushCommand("F");
             driver.advance(BNSerialControl::kNoResponseSeconds);
         }},
        {"pulled out", [this](SimulatedMeter& meter) { meter.hangUp(); driver.advance(0.01); }},
        {"lost, then a scan that found nothing",
         [this](SimulatedMeter& meter) {
             meter.setSilent(true);
             link->pushCommand("F");
             driver.advance(BNSerialControl::kNoResponseSeconds);
             // Scans start at the end of the list: the silent meter is probed first and uses up
             // the three seconds advanced below, then the missing path fails to open at once. The
             // link's current port is therefore no longer the meter's, yet the meter's must be the
             // one stored.
             link->scanSerialPortListForBrintle(std::vector<std::string>{"/dev/brintle-no-such-port", meter.portPath()});
             driver.advance(BNSerialControl::kNoResponseSeconds);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A different path is stored first, so a run that stored nothing would fail the check at
        // the end.
        platform::UserDefaults::standard().setObject("/dev/ttyUSB7", "kSerialPort");
        SimulatedMeter& meter = addMeter();
        connectTo(meter);
        c.after(meter);
        // The port is written to the defaults on destruction, so the link has to go before the key
        // is read.
        link.reset();
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey("kSerialPort"), meter.portPath());
    }
}

// The port works under a name that is not UTF-8 (a symbolic link made by
// hand), but the settings file cannot hold that name: it is not stored, and
// quitting is clean.
TEST_F(LinkControllerTest, APortNamedInBytesThatAreNotUtf8WorksAndIsNotRemembered) {
    SimulatedMeter& meter = addMeter();
    // The byte 0xff cannot occur in UTF-8 text, while a Linux file name may hold it.
    const std::string port = (home.root() / "meter\xff").string();
    ASSERT_EQ(::symlink(meter.portPath().c_str(), port.c_str()), 0);
    platform::UserDefaults::standard().setObject("/dev/ttyUSB7", "kSerialPort");
    connectVia(port);
    // The name is kept byte for byte as given and is not resolved to the terminal the symbolic
    // link points at.
    EXPECT_EQ(link->serialPort(), port);
    link->pushCommand("F");
    driver.runUntilIdle();
    EXPECT_EQ(eventNames(), Names{"F0100;"});

    link.reset();
    // The old entry stays: a name that cannot be stored does not clear what was remembered before.
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("kSerialPort"), "/dev/ttyUSB7");
    // In the message the offending byte appears as the replacement character U+FFFD, so the log
    // itself remains valid text.
    EXPECT_THAT(quiet.text(), testing::HasSubstr("not remembering " + (home.root() / "meter\uFFFD").string() +
                                                 " for the next start: its name is not UTF-8 text"));
}

TEST_F(LinkControllerTest, ScansFromTheLastListedPortAndGivesEachThreeSeconds) {
    SimulatedMeter& first = addMeter();
    SimulatedMeter& second = addMeter();
    SimulatedMeter& third = addMeter();
    // All three open normally but never answer, so each one uses its full time.
    for (auto* m : {&first, &second, &third}) m->setSilent(true);
    createLink();
    ports->ports = std::vector<std::string>{first.portPath(), second.portPath(), third.portPath()};
    link->scanAllSerialPorts(nullptr);

    // Runs what is due now without moving the clock, so just the last listed port has been probed,
    // and its limit has not passed.
    driver.runUntilIdle();
    EXPECT_EQ(third.transcriptText(), "V");
    EXPECT_EQ(second.transcriptText(), "");
    EXPECT_EQ(link->serialPort(), third.portPath());

    // The windows follow one another: the third port from 0 to 3.0, the second to 6.0, the first
    // to 9.0. Stopping at 2.9 shows that the scan does not move on early.
    driver.advance(2.9);
    EXPECT_EQ(second.transcriptText(), "");
    driver.advance(0.1);
    EXPECT_EQ(second.transcriptText(), "V") << "the next candidate is probed when three seconds are up";
    driver.advance(3.0);
    EXPECT_EQ(first.transcriptText(), "V");
    driver.advance(3.0);
    // One "disconnected" ends the whole scan; a silent candidate in the middle posts nothing.
    EXPECT_EQ(eventNames(), (Names{"disconnected", "scanning", "disconnected"}));
    EXPECT_EQ(link->serialPort(), "");
    ASSERT_EQ(link->scanFailures().size(), 3u) << "each silent candidate is remembered";
    EXPECT_EQ(link->scanFailures()[0].port, third.portPath());
    // Error 0 marks a port that opened but gave no answer; a port that failed to open carries its
    // errno instead.
    EXPECT_EQ(link->scanFailures()[0].error, 0);
}

TEST_F(LinkControllerTest, PassesOverAPortThatCannotBeOpenedAtOnce) {
    SimulatedMeter& meter = addMeter();
    createLink();
    // The missing path is last in the list and so is tried first; the meter is reached only if the
    // scan passes over it.
    ports->ports = std::vector<std::string>{meter.portPath(), "/dev/brintle-no-such-port"};
    link->scanAllSerialPorts(nullptr);
    driver.runUntilIdle();
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateReady);
    EXPECT_EQ(link->serialPort(), meter.portPath());
    // The clock has not moved, so the failed open did not cost the three seconds a silent port
    // gets.
    EXPECT_EQ(driver.now(), 0.0);
}

TEST_F(LinkControllerTest, AScanWhoseLastCandidateCannotBeOpenedKeepsItsPath) {
    createLink();
    ports->ports = std::vector<std::string>{"/dev/brintle-no-such-port"};
    link->scanAllSerialPorts(nullptr);
    driver.runUntilIdle();
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateDisconnected);
    // Differs from a scan that ends on a silent port, which leaves the empty string: here the path
    // that could not be opened remains readable.
    EXPECT_EQ(link->serialPort(), "/dev/brintle-no-such-port");
    ASSERT_EQ(link->scanFailures().size(), 1u);
    EXPECT_EQ(link->scanFailures()[0].error, ENOENT);
}

TEST_F(LinkControllerTest, AnyCompleteReplyConnectsDuringAScanAndIsNotPosted) {
    sim::PseudoTerminal odd;
    createLink();
    ports->ports = std::vector<std::string>{odd.terminalPath()};
    link->scanAllSerialPorts(nullptr);
    driver.runUntilIdle();
    // No known reply starts with "x", but during a scan the closing semicolon is enough to count
    // as an answer.
    writeMaster(odd.masterDescriptor(), "xy;");
    driver.runUntilIdle();
    EXPECT_EQ(eventNames(), (Names{"disconnected", "scanning", "connected"}));
    // Goes past the three second limit of the probe; a timer still pending would end the
    // connection here.
    driver.advance(5.0);
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateReady) << "the probe's timer was not cancelled";
}

TEST_F(LinkControllerTest, StatusIsSetBeforeEachPostAndTheReplyIsPostedBeforeReady) {
    SimulatedMeter& meter = addMeter();
    createLink();
    ports->ports = std::vector<std::string>{meter.portPath()};
    link->scanAllSerialPorts(nullptr);
    driver.runUntilIdle();
    link->pushCommand("F");
    driver.runUntilIdle();
    ASSERT_EQ(eventNames(), (Names{"disconnected", "scanning", "connected", "F0100;"}));
    EXPECT_EQ(events[1].stateAtPost, BNSerialControlStateScanning);
    EXPECT_EQ(events[2].stateAtPost, BNSerialControlStateReady);
    // The reply is posted while the link still counts as awaiting it, and the state turns ready
    // afterwards. An observer that looks at the state inside this notice must not expect ready.
    EXPECT_EQ(events[3].stateAtPost, BNSerialControlStateAwaitingResponse);
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateReady);
}

TEST_F(LinkControllerTest, CommandsPushedInsideTheConnectedNoticeSurviveAndTheFirstGoesAtOnce) {
    SimulatedMeter& meter = addMeter();
    int observer = 0;
    std::int32_t stateAfterPushes = 99;
    platform::NotificationCenter::defaultCenter().addObserver(&observer, kBNSerialControlConnectedNotification,
                                                              [&](const platform::Notification&) {
                                                                  // The link must be ready before it posts the notice,
                                                                  // or these pushes would be refused. The first is
                                                                  // written straight away and the other three wait in
                                                                  // the queue for their turns.
                                                                  for (const char* c : {"X", "0", "B", "C"}) link->pushCommand(c);
                                                                  stateAfterPushes = link->serialControlState();
                                                              });
    createLink();
    ports->ports = std::vector<std::string>{meter.portPath()};
    link->scanAllSerialPorts(nullptr);
    driver.runUntilIdle();
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(stateAfterPushes, BNSerialControlStateAwaitingResponse) << "the first push was not written at once";
    // The leading "V" is the scan's own probe, whose reply is not among the events; the four
    // commands follow in the order they were pushed.
    EXPECT_EQ(meter.transcriptText(), "VX0BC");
    EXPECT_EQ(eventNames(), (Names{"disconnected", "scanning", "connected", "XAAMM0;", "A3;", "B300;", "C300;"}));
}

TEST_F(LinkControllerTest, PushesAreRefusedWhileScanningOrDisconnectedAndNeverSent) {
    // The delayed reply holds the link in the scanning state long enough to try a push there.
    SimulatedMeter& meter = addMeter({.replyDelaySeconds = 1.0});
    createLink();
    EXPECT_FALSE(link->pushCommand("F")) << "disconnected";
    ports->ports = std::vector<std::string>{meter.portPath()};
    link->scanAllSerialPorts(nullptr);
    EXPECT_FALSE(link->pushCommand("R")) << "scanning";
    EXPECT_FALSE(link->pushCommand(std::nullopt));
    driver.advance(1.0);
    ASSERT_EQ(link->serialControlState(), BNSerialControlStateReady);
    // Ten more seconds when ready show that the refused commands were dropped and not kept for
    // later.
    driver.advance(10.0);
    EXPECT_EQ(meter.transcriptText(), "V");
}

TEST_F(LinkControllerTest, QueuedCommandsGoOutOldestFirstOneAtATime) {
    SimulatedMeter& meter = addMeter();
    connectTo(meter);
    // Set after connecting, so the probe was still answered at once and the clock stands at 0 for
    // the first push.
    meter.setReplyDelay(0.5);
    for (const char* c : {"F", "R", "B"}) EXPECT_TRUE(link->pushCommand(c));
    driver.runUntilIdle();
    EXPECT_EQ(meter.transcriptText(), "VF") << "the next command left before the reply";
    // "F" is answered at 0.5, which lets "R" out. The next second covers the reply to "R" at 1.0
    // and the one to "B" at 1.5.
    driver.advance(0.5);
    EXPECT_EQ(meter.transcriptText(), "VFR");
    driver.advance(1.0);
    EXPECT_EQ(meter.transcriptText(), "VFRB");
    EXPECT_EQ(eventNames(), (Names{"F0100;", "R4.00;", "B300;"}));
}

TEST_F(LinkControllerTest, AMultiCharacterCommandIsRefusedAtThePush) {
    SimulatedMeter& meter = addMeter();
    connectTo(meter);
    // The refusal leaves the link as it was: no byte is written and the state stays ready, so no
    // reply is awaited.
    EXPECT_FALSE(link->pushCommand("FR"));
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateReady);
    EXPECT_EQ(meter.transcriptText(), "V");
}

TEST_F(LinkControllerTest, ASilentMeterIsLostAfterExactlyThreeSeconds) {
    // The meter answers one command, the probe, and then falls silent, so it connects normally and
    // is lost on the first real command.
    SimulatedMeter& meter = addMeter({.silentAfter = 1});
    connectTo(meter);
    link->pushCommand("F");
    driver.advance(2.9);
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateAwaitingResponse);
    EXPECT_TRUE(events.empty());
    driver.advance(0.1);
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateDisconnected);
    EXPECT_EQ(link->serialPort(), "");
    // A descriptor of 0 stands for no open port here.
    EXPECT_EQ(link->serialDescriptor(), 0);
    EXPECT_EQ(eventNames(), Names{"disconnected"});
    EXPECT_FALSE(link->pushCommand("F"));
}

TEST_F(LinkControllerTest, SettingTheSamePortAgainAfterALostMeterProbesIt) {
    SimulatedMeter& meter = addMeter({.silentAfter = 1});
    connectTo(meter);
    link->setSerialPort(meter.portPath());
    EXPECT_TRUE(events.empty()) << "the port it already holds starts nothing";
    link->pushCommand("F");
    driver.advance(3.0);
    ASSERT_EQ(link->serialPort(), "");
    // Losing the meter cleared the port, so the same path is a change again and starts a probe.
    // Had the link kept the old path, this call would do nothing, as the one above did.
    link->setSerialPort(meter.portPath());
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateScanning);
    driver.runUntilIdle();
    EXPECT_EQ(meter.transcriptText(), "VFV");
}

TEST_F(LinkControllerTest, AStaleTimerEndsALaterProbe) {
    SimulatedMeter& old = addMeter({.silentAfter = 1});
    SimulatedMeter& fine = addMeter();
    SimulatedMeter& slow = addMeter({.replyDelaySeconds = 1.5});
    connectTo(old);
    link->pushCommand("F");  // never answered: its timer fires at 3.0
    driver.advance(2.0);
    // The slow port is last and is probed first, at 2.0. Its reply would come at 3.5 and its own
    // limit at 5.0, but the timer left over from "F" fires at 3.0 and moves the scan on to the
    // other port.
    link->scanSerialPortListForBrintle(std::vector<std::string>{fine.portPath(), slow.portPath()});
    driver.runUntilIdle();
    EXPECT_EQ(slow.transcriptText(), "V");

    driver.advance(1.0);  // 3.0: the stale timer ends the slow candidate's probe
    EXPECT_EQ(fine.transcriptText(), "V");
    EXPECT_EQ(link->serialPort(), fine.portPath());
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateReady);
    // The early end of the slow probe posts no notice of its own, so observers see one scan and
    // one connection.
    EXPECT_EQ(eventNames(), (Names{"scanning", "connected"}));
}

TEST_F(LinkControllerTest, TheTimerFiringWhileDisconnectedPostsDisconnectedAgain) {
    SimulatedMeter& meter = addMeter({.silentAfter = 1});
    connectTo(meter);
    link->pushCommand("F");
    // An empty list still makes a full scan: it posts "scanning", then "disconnected" when the
    // loop runs. The timer started by "F" is not cancelled by it.
    link->scanSerialPortListForBrintle(std::vector<std::string>{});
    driver.runUntilIdle();
    EXPECT_EQ(eventNames(), (Names{"scanning", "disconnected"}));
    // The leftover timer fires at 3.0 with no connection to end and posts the notice once more, so
    // observers must cope with two in a row.
    driver.advance(3.0);
    EXPECT_EQ(eventNames(), (Names{"scanning", "disconnected", "disconnected"}));
}

TEST_F(LinkControllerTest, AScanRequestedDuringAScanStartsOverWithTheNewCandidates) {
    SimulatedMeter& replaced = addMeter();
    SimulatedMeter& meter = addMeter();
    createLink();
    link->scanSerialPortListForBrintle(std::vector<std::string>{replaced.portPath()});
    // Arrives before the loop has turned, so the first candidate never gets its probe. Each
    // request posts its own "scanning", which is why it appears twice.
    link->scanSerialPortListForBrintle(std::vector<std::string>{meter.portPath()});
    driver.advance(5.0);
    EXPECT_EQ(replaced.transcriptText(), "");
    EXPECT_EQ(meter.transcriptText(), "V");
    EXPECT_EQ(eventNames(), (Names{"disconnected", "scanning", "scanning", "connected"}));
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateReady);
}

TEST_F(LinkControllerTest, ReadsThePortListAnewForEveryScan) {
    createLink();
    link->scanAllSerialPorts(nullptr);
    // The second request reads the list again although the first scan has not run yet, so a port
    // plugged in between the two would be seen.
    link->scanAllSerialPorts(nullptr);
    EXPECT_EQ(ports->enumerations, 2);
    ports->ports = std::nullopt;  // enumeration failed: an empty scan
    link->scanAllSerialPorts(nullptr);
    driver.runUntilIdle();
    EXPECT_EQ(link->serialControlState(), BNSerialControlStateDisconnected);
}

}  // namespace

// A pseudo-terminal or a network serial link is not listed by the system:
// a scan still probes the remembered port (the one that answered last in
// this run, else the one stored for the start), before the listed ones.
TEST_F(LinkControllerTest, AScanProbesTheRememberedPortThoughTheSystemDoesNotListIt) {
    struct Case {
        const char* name;
        bool answeredInThisRun;
    };
    for (const Case c : {Case{"answered in this run", true}, Case{"stored for the start", false}}) {
        SCOPED_TRACE(c.name);
        SimulatedMeter& meter = addMeter();
        SimulatedMeter& listed = addMeter();
        if (c.answeredInThisRun) {
            connectTo(meter);
            meter.setSilent(true);
            link->pushCommand("F");
            driver.advance(BNSerialControl::kNoResponseSeconds);
            // The meter answers again before the scan; its silence served only to lose the
            // connection after it had once been made.
            meter.setSilent(false);
        } else {
            platform::UserDefaults::standard().setObject(meter.portPath(), "kSerialPort");
            // The named path cannot be opened, so the link ends up disconnected and the stored
            // port has not been tried in this run.
            link = BNSerialControl::create(processLinkServices(), ports, true, "/dev/brintle-no-such-port");  // a named port wins at start
            driver.runUntilIdle();
        }
        ASSERT_EQ(link->serialControlState(), BNSerialControlStateDisconnected);
        ports->ports = std::vector<std::string>{listed.portPath()};
        // Counted here because in the first case the meter has already heard "V" and "F"; the
        // check below looks at what comes after.
        const std::size_t heard = meter.commandCount();
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
        EXPECT_EQ(link->serialControlState(), BNSerialControlStateReady);
        EXPECT_EQ(link->serialPort(), meter.portPath());
        EXPECT_EQ(meter.transcriptSince(heard), "V");
        EXPECT_EQ(listed.commandCount(), 0u) << "a listed port was probed before the remembered one";
        link.reset();
        // Must follow the reset, since destroying the link writes the key again; the other way
        // round the entry would outlive this case.
        platform::UserDefaults::standard().removeObjectForKey("kSerialPort");
    }
}
