// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AdifReader.h"
#include "handler/BNResponseHandler.h"
#include "link/BNSerialControl.h"
#include "model/BNReadingLabels.h"
#include "rig/BNWsjtxForward.h"
#include "rig/BNWsjtxListener.h"
#include "sim/SimulatedMeter.h"
#include "station/BNQsoLog.h"
#include "support/FixedPortList.h"
#include "support/FreePort.h"
#include "support/PeerLoop.h"
#include "support/ProcessWide.h"
#include "support/WsjtxPeer.h"
#include "StationFixture.h"

namespace {

using Time = std::chrono::system_clock::time_point;
constexpr std::int64_t kStartMilliseconds = 1'790'000'000'000;

// The whole chain: the simulated meter on a pseudo-terminal at powers the
// test sets, the link and the station on the virtual clock, and a WSJT-X
// written here from its documented format on a real UDP socket: status,
// PTT on and off, then the QSO logged.
class QsoSimulatorTest : public StationFixture {
protected:
    QsoSimulatorTest() {
        handler.setDisplayModel(model);
        handler.setSerialControl(link);
        model->setSerialControl(link);
        std::string error;
        listener = BNWsjtxListener::open(BNWsjtxAddress{"127.0.0.1", port}, error);
        EXPECT_TRUE(listener) << error;
        station->setWsjtx(listener);
        auto writer = BNAdifWriter::open(path(), "test", error);
        EXPECT_TRUE(writer) << error;
        qsos = std::make_unique<BNQsoLog>(station, driver.runLoop(), std::move(writer), [this] { return wallNow(); });
        listener->setLoggedHandler([this](const BNWsjtxMessage& message) { qsos->logged(message); });
        toLogger = BNWsjtxForward::open(BNWsjtxAddress{"127.0.0.1", logger.port()}, error);
        EXPECT_TRUE(toLogger) << error;
        qsos->setForward([this](const std::string& id, const std::string& adif) { toLogger->send(id, adif); });
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
    }
    ~QsoSimulatorTest() override {
        listener->setLoggedHandler({});
        qsos.reset();
        station->setWsjtx(nullptr);
        driver.runLoop().cancelAllPerformRequests();
        link.reset();
    }
    std::string path() const { return (home.root() / "qsos.adi").string(); }
    Time wallNow() {
        return Time(std::chrono::milliseconds(kStartMilliseconds)) +
               std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::duration<double>(platform::nanosecondsToSeconds(driver.runLoop().now())));
    }
    std::int64_t nowMilliseconds() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(wallNow().time_since_epoch()).count();
    }
    void ptt(bool on) {
        ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, on), port));
        ASSERT_TRUE(peers.runUntil([&] { return station->transmitting() == on; }));
    }
    // RF comes a moment after PTT on and goes a moment before PTT off, as a radio's does.
    void transmission(float forward, float reverse, double seconds) {
        meter.setForwardWatts(forward);
        meter.setReverseWatts(reverse);
        peers.live(0.5);
        ptt(true);
        peers.live(seconds);
        ptt(false);
        peers.live(0.5);
        meter.setForwardWatts(0.0f);
        meter.setReverseWatts(0.0f);
    }

    sim::SimulatedMeter meter{sim::SimulatedMeterOptions{.forwardWatts = 0.0f, .reverseWatts = 0.0f}};
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>(std::vector<std::string>{meter.portPath()});
    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(processLinkServices(), ports);
    BNResponseHandler handler{platform::NotificationCenter::defaultCenter()};
    int port = freePort();
    std::shared_ptr<BNWsjtxListener> listener;
    std::unique_ptr<BNQsoLog> qsos;
    wsjtx::Peer wsjtx;
    wsjtx::Peer logger;  // a logger that listens for WSJT-X (qsoForward)
    std::unique_ptr<BNWsjtxForward> toLogger;
    PeerLoop peers{driver, 0.05, 0.25};
};

TEST_F(QsoSimulatorTest, TxPwrIsTheSimulatorsForwardPowerWhilePttWasOn) {
    ASSERT_TRUE(peers.runUntil([&] { return model->isConnected(); }, 3.0)) << log.text();
    ptt(false);
    transmission(100.0f, 2.0f, 3.0);  // the QSO before
    peers.live(3.0);

    wsjtx::Qso qso;
    qso.onMilliseconds = nowMilliseconds();
    qso.txPower = "5";
    for (int period = 0; period < 2; ++period) {
        transmission(50.0f, 2.0f, 5.0);
        // A carrier the meter sees while the radio is not keyed (another rig in the shack) is no part of the QSO.
        meter.setForwardWatts(80.0f);
        peers.live(3.0);
        meter.setForwardWatts(0.0f);
        peers.live(1.0);
    }
    qso.offMilliseconds = nowMilliseconds();
    peers.live(2.0);
    transmission(100.0f, 2.0f, 3.0);  // the QSO after, before WSJT-X tells of this one
    ASSERT_TRUE(wsjtx.send(wsjtx::qsoLogged("WSJT-X", qso), port));
    ASSERT_TRUE(peers.runUntil([&] { return !qsos->recent().empty(); }, 2 * BNQsoLog::kAdifWaitSeconds));

    std::string why;
    const auto file = adif::read(TemporaryHome::readFile(path()), why);
    ASSERT_TRUE(file) << why;
    ASSERT_EQ(file->records.size(), 1u);
    EXPECT_EQ(adif::field(file->records[0], "TX_PWR"), "50.0") << TemporaryHome::readFile(path());
    EXPECT_EQ(adif::field(file->records[0], "APP_BRINTLE_PEAK_PWR"), "50.0");
    EXPECT_EQ(adif::field(file->records[0], "APP_BRINTLE_TYPED_PWR"), "5");
    char swr[16];
    std::snprintf(swr, sizeof swr, "%.2f", BNSwrOf(50.0f, 2.0f).value);
    EXPECT_EQ(adif::field(file->records[0], "APP_BRINTLE_SWR_MAX"), swr);
    EXPECT_EQ(qsos->recent().back().band, "20m");
    EXPECT_GE(qsos->recent().back().measured->readings, 30u) << "10 s of PTT at 4 readings a second";

    // The logger gets the record as WSJT-X's own Logged ADIF, from the same instance.
    std::optional<std::string> datagram;
    ASSERT_TRUE(peers.runUntil([&] { return (datagram = logger.received()).has_value(); })) << "nothing forwarded";
    std::string reason;
    const auto message = BNWsjtxMessage::parse(*datagram, reason);
    ASSERT_TRUE(message) << reason;
    EXPECT_EQ(message->type, BNWsjtxMessage::loggedAdif);
    EXPECT_EQ(message->id, "WSJT-X");
    const auto forwarded = adif::read(message->adif, reason);
    ASSERT_TRUE(forwarded) << reason << ": " << message->adif;
    ASSERT_EQ(forwarded->records.size(), 1u);
    EXPECT_EQ(forwarded->records[0], file->records[0]) << "the logger gets what the file has";
}

}  // namespace
