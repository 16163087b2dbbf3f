// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/DescriptorPoll.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "rig/BNWsjtxAddress.h"
#include "rig/BNWsjtxListener.h"
#include "support/CapturedStderr.h"
#include "support/FreePort.h"
#include "support/PeerLoop.h"
#include "support/TemporaryHome.h"
#include "support/WsjtxPeer.h"

namespace {

// Checks how a WSJT-X address is parsed, and how the UDP listener turns datagrams into a
// frequency, a transmit state, logged QSOs and halt requests. The listener runs on a virtual clock
// while the peer's datagrams cross real loopback sockets. A test therefore sends first and then
// drives the run loop until the effect shows, since a value read straight after a send would still
// be the old one. To show that nothing happens, a test waits for a counter or lets a little more
// time pass before it looks.
TEST(WsjtxAddressTest, ReadsAddressAndPortOrSaysWhatIsWrong) {
    struct Case {
        std::string text;
        std::string address;
        int port;
        bool multicast;
    };
    for (const Case& c : std::vector<Case>{{"", "127.0.0.1", 2237, false},
                                           {"2238", "127.0.0.1", 2238, false},
                                           {"0.0.0.0:2237", "0.0.0.0", 2237, false},
                                           {"239.255.0.1:2237", "239.255.0.1", 2237, true},
                                           {"224.0.0.1:9", "224.0.0.1", 9, true},
                                           {"[::1]:2237", "::1", 2237, false},
                                           {"[ff02::1]:2237", "ff02::1", 2237, true}}) {
        std::string error;
        const auto where = BNWsjtxAddress::parse(c.text, error);
        // Stops the test on a refusal, because the lines below dereference the result.
        ASSERT_TRUE(where) << c.text << ": " << error;
        EXPECT_EQ(where->address, c.address) << c.text;
        EXPECT_EQ(where->port, c.port) << c.text;
        EXPECT_EQ(where->isMulticast(), c.multicast) << c.text;
    }
    // Stricter than the rigctld address: a host name is refused, and so is an IPv6 address without
    // brackets and port.
    for (const std::string& text : std::vector<std::string>{"localhost:2237", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:", "::1", "[::1",
                                   "x", std::string("\xff\xfe:2237")}) {
        std::string error;
        EXPECT_FALSE(BNWsjtxAddress::parse(text, error)) << text;
        EXPECT_THAT(error, testing::StartsWith("takes ")) << text;
        // The message may describe a text that is not UTF-8, but must not copy its raw bytes.
        EXPECT_EQ(error.find('\xff'), std::string::npos) << "raw bytes in the message: " << error;
    }
}

// The listener in this process on the virtual clock, WSJT-X's side on real
// UDP sockets on the loopback address.
class WsjtxListenerTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so a log file opened before this point
    // does not stay open into the test.
    WsjtxListenerTest() { BNCloseLogFile(); }
    ~WsjtxListenerTest() override {
        // The listener goes first, while the driver and its run loop still exist. What is left
        // queued on the loop is cancelled next, and the log file is closed before the temporary
        // home is destroyed with the other members.
        listener.reset();
        driver.runLoop().cancelAllPerformRequests();
        BNCloseLogFile();
    }
    // Opens the listener on a fresh port and leaves the number in the port member, which the tests
    // send to. The fixture's shared_ptr keeps the listener alive, so the reference must not be
    // used after a reset or a second call.
    BNWsjtxListener& listen(const std::string& address = "127.0.0.1") {
        port = freePort();
        std::string error;
        listener = BNWsjtxListener::open(BNWsjtxAddress{address, port}, error);
        // An ASSERT cannot stand here: it returns without a value, and this function returns a
        // reference.
        EXPECT_TRUE(listener) << error;
        return *listener;
    }

    // Declared first, so it is destroyed last and outlives the other members.
    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    PeerLoop peers{driver, 0.05, 0.25};
    int port = 0;
    std::shared_ptr<BNWsjtxListener> listener;
    // The member shares its name with the namespace. In wsjtx::status the name before :: is looked
    // up among namespaces and types, so it still finds the namespace from inside a test.
    wsjtx::Peer wsjtx;
};

TEST_F(WsjtxListenerTest, HeartbeatAndStatusGiveTheFrequencyAndTheTransmitter) {
    auto& heard = listen();
    EXPECT_EQ(heard.frequency(), std::nullopt);
    EXPECT_EQ(heard.transmitting(), std::nullopt);
    ASSERT_TRUE(wsjtx.send(wsjtx::heartbeat("WSJT-X"), port));
    // A heartbeat is enough to count an instance; its frequency and transmit state stay unknown
    // until a status comes.
    ASSERT_TRUE(peers.runUntil([&] { return heard.instanceCount() == 1; }));
    EXPECT_EQ(heard.frequency(), std::nullopt) << "a heartbeat says no frequency";

    std::vector<std::string> notices;
    heard.addDidChangeObserver(this, kBNPropertyFrequency, [&] { notices.push_back("frequency"); });
    heard.addDidChangeObserver(this, kBNPropertyTransmitting, [&] { notices.push_back("transmitting"); });
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.frequency().has_value(); }));
    EXPECT_EQ(heard.frequency(), 14'074'000);
    EXPECT_EQ(heard.transmitting(), false);
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, true), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.transmitting() == true; }));
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 7'074'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.transmitting() == false; }));
    EXPECT_EQ(heard.frequency(), 7'074'000);
    // A notice comes for a changed value, the frequency before the transmitter. The first status
    // moves both from unknown, the second changes the transmitter alone, the third changes both: 2
    // + 1 + 2 = 5 notices.
    EXPECT_EQ(notices, (std::vector<std::string>{"frequency", "transmitting", "transmitting", "frequency", "transmitting"}));
    // The observers write to the local vector, while the listener lives on until the fixture is
    // destroyed, so they are removed before the vector goes.
    heard.removeObserver(this);
    EXPECT_EQ(heard.ignoredDatagrams(), 0u);
}

// A flood waits its turn: one turn of the run loop reads a bounded number
// of datagrams, so the meter's replies are read between them, and the rest
// are read on the turns after, none lost.
TEST_F(WsjtxListenerTest, AFloodIsReadABoundedNumberATurnAndNoneIsLost) {
    auto& heard = listen();
    constexpr std::size_t kFlood = 150;  // queued at once, within the socket's buffer
    // None of these is a WSJT-X message, so the count of ignored datagrams tells how many have
    // been read, and a lost one would keep the last wait from reaching 150.
    for (std::size_t i = 0; i < kFlood; ++i) ASSERT_TRUE(wsjtx.send("not WSJT-X", port));
    // Runs a single turn without waiting. The one descriptor served is the listener's socket,
    // which already holds the flood.
    ASSERT_EQ(platform::pollWatchedDescriptors(driver.runLoop(), std::chrono::milliseconds(0)), 1);
    // Shows a limit as long as kDatagramsPerTurn is smaller than kFlood.
    EXPECT_EQ(heard.ignoredDatagrams(), BNWsjtxListener::kDatagramsPerTurn) << "one turn read the whole flood";
    ASSERT_TRUE(peers.runUntil([&] { return heard.ignoredDatagrams() == kFlood; })) << heard.ignoredDatagrams();
}

TEST_F(WsjtxListenerTest, AnInstanceThatFallsSilentOrClosesIsForgotten) {
    auto& heard = listen();
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, true), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.transmitting() == true; }));
    // Heartbeats keep it: one every 15 s.
    for (int beat = 0; beat < 4; ++beat) {
        // 14.9 s pass in one step, then the heartbeat is sent and read within the next 0.1 s. That
        // makes 15 s a beat and 60 s over the four.
        driver.advance(14.9);
        ASSERT_TRUE(wsjtx.send(wsjtx::heartbeat("WSJT-X"), port));
        peers.live(0.1, {}, 0.1);
        ASSERT_EQ(heard.transmitting(), true) << "forgotten while its heartbeats came, after " << (beat + 1) * 15 << " s";
    }
    // The last heartbeat came at most 0.1 s ago.
    driver.advance(BNWsjtxListener::kStaleSeconds - 0.2);
    // The last heartbeat is now at most kStaleSeconds - 0.1 old, just inside the limit.
    EXPECT_EQ(heard.transmitting(), true);
    // Takes the age to at least kStaleSeconds + 0.1. Nothing is sent in between, so the instance
    // has to expire by the clock alone.
    driver.advance(0.3);
    EXPECT_EQ(heard.transmitting(), std::nullopt) << "a WSJT-X that went away still said to transmit";
    EXPECT_EQ(heard.frequency(), std::nullopt);
    EXPECT_EQ(heard.instanceCount(), 0u);

    // An instance that was forgotten is taken up again by its next status. This time it leaves by
    // its own close message instead of by silence.
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.frequency().has_value(); }));
    ASSERT_TRUE(wsjtx.send(wsjtx::close("WSJT-X"), port));
    ASSERT_TRUE(peers.runUntil([&] { return !heard.frequency().has_value(); }));
    EXPECT_EQ(heard.instanceCount(), 0u);
}

TEST_F(WsjtxListenerTest, HaltTxGoesToTheInstanceHeardWhereItSendsFrom) {
    auto& heard = listen();
    // The return value is the number of instances asked. With none heard it is 0, and the log says
    // so.
    EXPECT_EQ(heard.haltTransmission(), 0u);
    EXPECT_EQ(log.count("cannot ask WSJT-X to halt: none heard at 127.0.0.1:" + std::to_string(port)), 1u) << log.text();

    ASSERT_TRUE(wsjtx.send(wsjtx::heartbeat("WSJT-X - IC7300"), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.instanceCount() == 1; }));
    EXPECT_EQ(heard.haltTransmission(), 1u);
    std::optional<std::string> datagram;
    // received() takes the datagram off the socket, so the condition has to keep what it gets for
    // the checks below.
    ASSERT_TRUE(peers.runUntil([&] { return (datagram = wsjtx.received()).has_value(); }));
    const auto halt = wsjtx::readHaltTx(*datagram);
    ASSERT_TRUE(halt) << "not a HaltTx: " << datagram->size() << " bytes";
    // The request carries the id the instance gave in its heartbeat. No status was needed for it
    // to be asked.
    EXPECT_EQ(halt->id, "WSJT-X - IC7300");
    EXPECT_EQ(halt->schema, 2u) << "not the schema the instance speaks";
    EXPECT_FALSE(halt->autoOnly) << "a trip halts at once, not at the end of the period";
}

// Another program sending statuses of its own, flapping, under new ids: the
// first instance heard keeps speaking for the radio, and no instance is
// asked to halt more than once a second.
TEST_F(WsjtxListenerTest, TheFirstInstanceHeardSpeaksAndHaltsComeAtMostOnceASecond) {
    auto& heard = listen();
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.frequency() == 14'074'000; }));
    // Twenty new ids beside the first make 21, enough to fill the listener up to kMostInstances.
    // They all come from the one peer socket, so the halts for all of them arrive there too.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(wsjtx.send(wsjtx::status("spoof " + std::to_string(i % 20), 1'840'000, i % 2 == 0), port));
    }
    ASSERT_TRUE(peers.runUntil([&] { return heard.instanceCount() == BNWsjtxListener::kMostInstances; }));
    // The wait above ends as soon as the limit is reached; this reads the statuses still queued,
    // which must not move the frequency either.
    peers.live(0.1);
    EXPECT_EQ(heard.frequency(), 14'074'000) << "a later instance moved the band";
    EXPECT_EQ(heard.transmitting(), false);

    // Empties the peer's socket, so that the tally below starts from the halts asked for next.
    while (wsjtx.received()) {}
    // Ten requests with no time passing between them: one halt goes to each instance at once, and
    // the other nine merge into a single later one. The tally is thus kMostInstances within 0.2 s,
    // twice that after the next second, and no more after that.
    for (int i = 0; i < 10; ++i) heard.haltTransmission();
    std::size_t halts = 0;
    peers.live(0.2, [&] { while (wsjtx.received()) ++halts; }, 0.1);
    EXPECT_EQ(halts, BNWsjtxListener::kMostInstances) << "more than one halt a second to an instance";
    peers.live(1.0, [&] { while (wsjtx.received()) ++halts; }, 0.1);
    EXPECT_EQ(halts, 2 * BNWsjtxListener::kMostInstances) << "the halts asked for within the second never came";
    peers.live(3.0, [&] { while (wsjtx.received()) ++halts; }, 0.1);
    EXPECT_EQ(halts, 2 * BNWsjtxListener::kMostInstances) << "asked again with nothing asked for";
}

TEST_F(WsjtxListenerTest, DatagramsThatAreNoMessagesAreIgnoredCountedAndSaidOnce) {
    platform::UserDefaults::standard().setObject(2, "loggingLevel");
    auto& heard = listen();
    // The state that must survive. The bad datagrams built from a status carry 7'074'000 Hz and
    // transmitting, so one taken by mistake would show in the checks.
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.frequency().has_value(); }));

    std::string hugeLength = wsjtx::header(1, "");
    // Twelve bytes keep the magic, the schema and the type and drop the empty id's length. The
    // next line puts a length there that far exceeds the six bytes that follow it.
    hugeLength.resize(12);
    wsjtx::quint32(hugeLength, 0xfffffff0);
    hugeLength += "WSJT-X";
    std::string padded = wsjtx::status("WSJT-X", 7'074'000, true);
    // 65507 bytes is the largest payload of a UDP datagram over IPv4: 65535 less 20 for the IP
    // header and 8 for the UDP header. It begins as a whole status and must still be ignored.
    padded.resize(65507, '\0');
    std::string cutShort = wsjtx::status("WSJT-X", 7'074'000, true);
    // Keeps the 12 byte header, the id's length (4), the id (6), the frequency (8) and the length
    // of the next text (4), 34 bytes in all. The frequency can be read, yet it must not be applied
    // from a message that is incomplete.
    cutShort.resize(12 + 4 + 6 + 8 + 4);
    std::string wrongMagic = wsjtx::status("WSJT-X", 7'074'000, true);
    wrongMagic[0] = 'x';
    const std::vector<std::pair<std::string, std::string>> hostile{
        {"empty", ""},
        {"3 bytes", "\xad\xbc\xcb"},
        {"wrong magic", wrongMagic},
        {"an id of length 0xfffffff0", hugeLength},
        {"a schema not known", wsjtx::header(1, "WSJT-X", 99) + std::string(40, '\0')},
        {"65507 bytes", padded},
        {"a status cut short", cutShort},
        {"an id that is not UTF-8", wsjtx::status("WSJT-X\xff\xfe", 7'074'000, true)},
    };
    std::uint64_t expected = 0;
    for (const auto& [what, bytes] : hostile) {
        ASSERT_TRUE(wsjtx.send(bytes, port)) << what;
        ++expected;
        // One datagram at a time: the count shows that this one has been read, so the checks after
        // it speak of this datagram and a failure names it.
        ASSERT_TRUE(peers.runUntil([&] { return heard.ignoredDatagrams() == expected; })) << what << " was not ignored";
        EXPECT_EQ(heard.frequency(), 14'074'000) << what;
        EXPECT_EQ(heard.transmitting(), false) << what;
        EXPECT_EQ(heard.instanceCount(), 1u) << what;
    }
    // Eight datagrams were ignored and counted, but the log has one line about them.
    EXPECT_EQ(log.count("ignored "), 1u) << log.text();
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 7'074'000, true), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.transmitting() == true; })) << "deaf after the hostile datagrams";
}

TEST_F(WsjtxListenerTest, UnknownTypesAndExtraFieldsAreTakenSilently) {
    auto& heard = listen();
    std::string decode = wsjtx::header(2, "WSJT-X");
    // Filler rather than the fields of a real message: a type the listener has no use for passes
    // without being counted as ignored.
    decode += std::string(30, '\x01');
    std::string longerStatus = wsjtx::status("WSJT-X", 3'573'000, true);
    longerStatus += std::string(100, '\x07');  // fields of a later version
    ASSERT_TRUE(wsjtx.send(decode, port));
    ASSERT_TRUE(wsjtx.send(longerStatus, port));
    // The status was sent second, so once its frequency shows, the datagram before it has been
    // read as well and the zero below covers both.
    ASSERT_TRUE(peers.runUntil([&] { return heard.frequency().has_value(); }));
    EXPECT_EQ(heard.frequency(), 3'573'000);
    EXPECT_EQ(heard.ignoredDatagrams(), 0u);
}

TEST_F(WsjtxListenerTest, APlainPortInUseIsSaidAndAGroupIsShared) {
    listen();
    std::string error;
    // A failed open returns an empty pointer and puts the system's reason in the error.
    EXPECT_FALSE(BNWsjtxListener::open(BNWsjtxAddress{"127.0.0.1", port}, error));
    EXPECT_THAT(error, testing::HasSubstr("cannot listen for WSJT-X at 127.0.0.1:" + std::to_string(port) +
                                          ": Address already in use"));
    listener.reset();

    const std::string group = "239.255.77.1";
    // listen() picks a new port for the group, and the second listener is then opened on that same
    // address and port.
    auto& first = listen(group);
    auto second = BNWsjtxListener::open(BNWsjtxAddress{group, port}, error);
    ASSERT_TRUE(second) << error;
    wsjtx.sendGroupsOnLoopback();
    // Sent once: multicast hands a copy to both sockets that joined the group, so both listeners
    // must come to know the frequency.
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 50'313'000, false), port, group.c_str()));
    ASSERT_TRUE(peers.runUntil([&] { return first.frequency() && second->frequency(); }))
        << "first " << first.frequency().value_or(-1) << ", second " << second->frequency().value_or(-1);
    EXPECT_EQ(second->frequency(), 50'313'000);
}

// WSJT-X 2.6 (schema 3, propagation mode at the end) and older versions
// (schema 2, without it) log a QSO with the same fields, read one by one.
TEST_F(WsjtxListenerTest, ALoggedQsoReachesTheHandlerFieldByField) {
    auto& heard = listen();
    std::vector<BNWsjtxMessage> logged;
    heard.setLoggedHandler([&](const BNWsjtxMessage& message) { logged.push_back(message); });
    // A QSO is handed on from the instance that is followed, and the first to give a status
    // becomes that one, so the status has to be read before anything is logged.
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.frequency().has_value(); }));

    wsjtx::Qso qso;
    qso.onMilliseconds = 1'790'000'000'250;  // 2026-09-21 14:13:20.250 UTC
    qso.offMilliseconds = qso.onMilliseconds + 75'000;
    qso.dxCall = "DL1ABC/P";
    qso.name = "Jürgen";
    qso.exchangeReceived = "599 014";
    qso.propagationMode = "ES";
    for (const std::uint32_t schema : {3u, 2u}) {
        // The field is written for schema 3 alone; under schema 2 the same QSO must arrive with an
        // empty propagation mode.
        qso.withPropagationMode = schema == 3;
        logged.clear();
        ASSERT_TRUE(wsjtx.send(wsjtx::qsoLogged("WSJT-X", qso, schema), port));
        ASSERT_TRUE(wsjtx.send(wsjtx::loggedAdif("WSJT-X", "<adif_ver:5>3.1.0<EOH><call:8>DL1ABC/P<EOR>", schema), port));
        // Both messages come from one socket in the order sent, so the QSO is at index 0 and the
        // ADIF text at index 1.
        ASSERT_TRUE(peers.runUntil([&] { return logged.size() == 2; })) << "schema " << schema;
        ASSERT_EQ(logged[0].type, BNWsjtxMessage::qsoLogged);
        ASSERT_TRUE(logged[0].qso);
        const BNWsjtxQso& got = *logged[0].qso;
        using namespace std::chrono;
        // The milliseconds must survive: the start ends in .250 s, and the end lies 75 s after it.
        EXPECT_EQ(got.timeOn, BNWsjtxQso::Time(milliseconds(qso.onMilliseconds))) << "schema " << schema;
        EXPECT_EQ(got.timeOff, BNWsjtxQso::Time(milliseconds(qso.offMilliseconds)));
        EXPECT_EQ(got.dxCall, "DL1ABC/P");
        // The test sets no grid, frequency, mode, reports, power or own call, so the values
        // expected for them are the defaults of wsjtx::Qso.
        EXPECT_EQ(got.dxGrid, "JO62");
        EXPECT_EQ(got.txFrequency, 14'074'000u);
        EXPECT_EQ(got.mode, "FT8");
        EXPECT_EQ(got.reportSent, "-12");
        EXPECT_EQ(got.reportReceived, "-08");
        EXPECT_EQ(got.txPower, "100");
        EXPECT_EQ(got.name, "Jürgen");
        EXPECT_EQ(got.myCall, "G4XYZ");
        EXPECT_EQ(got.myGrid, "IO91");
        EXPECT_EQ(got.exchangeReceived, "599 014");
        EXPECT_EQ(got.propagationMode, schema == 3 ? "ES" : "");
        EXPECT_EQ(logged[1].type, BNWsjtxMessage::loggedAdif);
        EXPECT_EQ(logged[1].adif, "<adif_ver:5>3.1.0<EOH><call:8>DL1ABC/P<EOR>");
    }
    EXPECT_EQ(heard.ignoredDatagrams(), 0u);
}

// The setting names the instance followed: another heard first moves nothing.
TEST_F(WsjtxListenerTest, TheInstanceNamedIsFollowedWhicheverWasHeardFirst) {
    auto& heard = listen();
    // Set before anything is heard, so the first status has no chance to make its sender the one
    // followed.
    heard.setFollowedId("WSJT-X - 6m");
    std::vector<std::string> from;
    heard.setLoggedHandler([&](const BNWsjtxMessage& message) { from.push_back(message.id); });
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.instanceCount() == 1; }));
    // The instance is counted although it is not followed; its frequency is withheld.
    EXPECT_EQ(heard.frequency(), std::nullopt);
    wsjtx::Peer other;
    ASSERT_TRUE(other.send(wsjtx::status("WSJT-X - 6m", 50'313'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.frequency() == 50'313'000; }));
    // The instance that is not followed logs first. Were it handed on, its id would be in the list
    // ahead of the expected one.
    ASSERT_TRUE(wsjtx.send(wsjtx::qsoLogged("WSJT-X", {}), port));
    ASSERT_TRUE(other.send(wsjtx::qsoLogged("WSJT-X - 6m", {}), port));
    ASSERT_TRUE(peers.runUntil([&] { return !from.empty(); }));
    // The wait above ends with the first QSO; this leaves time for a second one to turn up
    // wrongly.
    peers.live(0.2);
    EXPECT_EQ(from, std::vector<std::string>{"WSJT-X - 6m"});
}

// Only the first instance that gave a status is the meter's radio.
TEST_F(WsjtxListenerTest, AQsoOfAnInstanceNotFollowedIsSaidAndNotHandedOn) {
    platform::UserDefaults::standard().setObject(1, "loggingLevel");
    auto& heard = listen();
    std::vector<std::string> from;
    heard.setLoggedHandler([&](const BNWsjtxMessage& message) { from.push_back(message.id); });
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, false), port));
    // Settles which instance is followed before the other one sends its status.
    ASSERT_TRUE(peers.runUntil([&] { return heard.frequency() == 14'074'000; }));
    wsjtx::Peer other;
    ASSERT_TRUE(other.send(wsjtx::status("WSJT-X - 6m", 50'313'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.instanceCount() == 2; }));
    EXPECT_EQ(heard.frequency(), 14'074'000);
    // Sent ahead of the followed instance's QSO, so it has had its turn by the time that one
    // arrives.
    ASSERT_TRUE(other.send(wsjtx::qsoLogged("WSJT-X - 6m", {}), port));
    ASSERT_TRUE(wsjtx.send(wsjtx::qsoLogged("WSJT-X", {}), port));
    ASSERT_TRUE(peers.runUntil([&] { return !from.empty(); }));
    peers.live(0.2);
    EXPECT_EQ(from, std::vector<std::string>{"WSJT-X"});
    EXPECT_THAT(log.text(), testing::HasSubstr("a QSO logged by WSJT-X 'WSJT-X - 6m' is not measured: the meter follows 'WSJT-X'"));
}

TEST_F(WsjtxListenerTest, HostileQsoLoggedMessagesAreIgnoredAndSaid) {
    platform::UserDefaults::standard().setObject(2, "loggingLevel");
    auto& heard = listen();
    std::size_t handed = 0;
    heard.setLoggedHandler([&](const BNWsjtxMessage&) { ++handed; });
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, false), port));
    ASSERT_TRUE(peers.runUntil([&] { return heard.frequency().has_value(); }));
    wsjtx::Qso notUtf8;
    notUtf8.dxCall = "DL\xff\xfe";
    // A QSO Logged that is sound up to its first time; the call after it claims 0xfffffff0 bytes
    // and six follow.
    std::string hugeCall = wsjtx::header(5, "WSJT-X");
    wsjtx::dateTimeUtc(hugeCall, 0);
    wsjtx::quint32(hugeCall, 0xfffffff0);
    hugeCall += "DL1ABC";
    // The declared length of 4 is right. The fault lies in the text: the byte 0xc3 opens a
    // two-byte UTF-8 character, and "(" cannot continue one.
    std::string adifNotUtf8 = wsjtx::loggedAdif("WSJT-X", "<call:4>\xc3(AB<EOR>");
    std::string adifCut = wsjtx::loggedAdif("WSJT-X", "<call:6>DL1ABC<EOR>");
    // The text keeps its declared length but loses its last three bytes, so the length points past
    // the end of the datagram.
    adifCut.resize(adifCut.size() - 3);
    std::vector<std::pair<std::string, std::string>> hostile{
        {"a call that is not UTF-8", wsjtx::qsoLogged("WSJT-X", notUtf8)},
        {"a call of length 0xfffffff0", hugeCall},
        {"an ADIF text that is not UTF-8", adifNotUtf8},
        {"an ADIF text cut short", adifCut},
    };
    // Cut at every field: none of it is a QSO.
    const std::string whole = wsjtx::qsoLogged("WSJT-X", {}, 3);
    const std::size_t headerSize = wsjtx::header(5, "WSJT-X").size();
    // The first cut leaves the header and id alone, 12 + 4 + 6 = 22 bytes, and the next ones grow
    // by 3. The bound stops short of the last four bytes, the size of an empty text's length,
    // because a QSO without a propagation mode is a valid message in schema 2.
    for (std::size_t size = headerSize; size < whole.size() - 4; size += 3) {
        hostile.emplace_back("a QSO Logged cut to " + std::to_string(size) + " bytes", whole.substr(0, size));
    }
    std::uint64_t expected = 0;
    for (const auto& [what, bytes] : hostile) {
        ASSERT_TRUE(wsjtx.send(bytes, port)) << what;
        ++expected;
        // The opening status is not among the ignored, so the count starts at 0 and must rise by
        // one for each entry.
        ASSERT_TRUE(peers.runUntil([&] { return heard.ignoredDatagrams() == expected; })) << what << " was not ignored";
    }
    EXPECT_EQ(handed, 0u);
    EXPECT_THAT(log.text(), testing::HasSubstr("ignored a WSJT-X QSO Logged whose text is not UTF-8"));
    ASSERT_TRUE(wsjtx.send(wsjtx::qsoLogged("WSJT-X", {}), port));
    // A good QSO sent last brings the count to exactly 1, so the listener still works and none of
    // the bad ones was handed on late.
    ASSERT_TRUE(peers.runUntil([&] { return handed == 1; })) << "deaf after the hostile QSOs";
}

}  // namespace
