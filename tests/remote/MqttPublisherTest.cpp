// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeBroker.h"
#include "MosquittoBroker.h"
#include "handler/BNResponseHandler.h"
#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "platform/DescriptorPoll.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "remote/BNMqttPublisher.h"
#include "sim/SimulatedMeter.h"
#include "station/BNStation.h"
#include "station/BNStationRecords.h"
#include "support/CapturedStderr.h"
#include "support/FixedPortList.h"
#include "support/FreePort.h"
#include "support/HeapInUse.h"
#include "support/PeerLoop.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

namespace {

using namespace std::chrono_literals;

// The publisher in this process on the virtual clock, against real peers (a
// mosquitto broker, or a FakeBroker for what mosquitto will not do): minutes
// of retries and hours of polling take seconds.
class MqttPublisherTest : public ::testing::Test {
protected:
    MqttPublisherTest() {
        BNCloseLogFile();
        handler.setDisplayModel(model);
        handler.setSerialControl(link);
        model->setSerialControl(link);
    }
    ~MqttPublisherTest() override {
        publishers.clear();
        driver.runLoop().cancelAllPerformRequests();
        BNCloseLogFile();
    }

    BNMqttPublisher& startPublisher(const std::string& host, int port, const std::string& meterId = "shack1",
                                    bool remoteControl = false) {
        BNMqttSettings settings;
        settings.url.host = host;
        settings.url.port = port;
        settings.url.prefix = "shack";
        settings.meterId = meterId;
        settings.remoteControl = remoteControl;
        publishers.push_back(std::make_unique<BNMqttPublisher>(settings, model, station, records, platform::RunLoop::main(),
                                                              platform::UserDefaults::standard()));
        return *publishers.back();
    }

    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    PeerLoop peers{driver};
    std::shared_ptr<BNDisplayModel> model = processModel();
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>();
    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(processLinkServices(), ports);
    BNResponseHandler handler{platform::NotificationCenter::defaultCenter()};
    std::shared_ptr<BNStation> station = std::make_shared<BNStation>(model, driver.runLoop(), platform::UserDefaults::standard());
    std::shared_ptr<BNStationRecords> records = std::make_shared<BNStationRecords>(
        model, link, station, driver.runLoop(), platform::NotificationCenter::defaultCenter());
    std::vector<std::unique_ptr<BNMqttPublisher>> publishers;
};

// Before, each connected again 1 s after being pushed out, about 30 times a
// minute, for as long as both ran. mosquitto 2.0.11 closes the connection
// without saying why: that they keep ending soon tells.
TEST_F(MqttPublisherTest, TwoStationsWithOneIdBackOffInsteadOfTakingTheSessionFromEachOther) {
    if (!MosquittoBroker::isInstalled()) GTEST_SKIP() << "mosquitto is not installed";
    const int port = freePort();
    MosquittoBroker broker(home.root(), port, "allow_anonymous true\nlog_type notice\n");
    ASSERT_TRUE(broker.isRunning());
    auto& first = startPublisher("127.0.0.1", port, "shared");
    ASSERT_TRUE(peers.runUntil([&] { return first.isConnected(); }));
    auto& second = startPublisher("127.0.0.1", port, "shared");
    ASSERT_TRUE(peers.runUntil([&] { return second.isConnected() && !first.isConnected(); })) << "no takeover";

    peers.live(240.0);
    int connections = 0;
    while (const auto line = broker.readLine(200ms)) {
        if (line->find("New client connected") != std::string::npos) ++connections;
    }
    // 1, 2, 4... 60 s apart: about seven each in four minutes.
    EXPECT_GE(connections, 6) << "they stopped trying";
    EXPECT_LE(connections, 20) << "they still take the session from each other";
    EXPECT_EQ(log.count("keeps closing the connection soon after taking it: another client may use the client id "
                        "brintle-control-shared"),
              2u)
        << "said once by each, at the default level:\n" << log.text();
}

// A broker that says so (MQTT 5's "session taken over", mosquitto 2.0.15 and
// later, EMQX, HiveMQ) is believed at once.
TEST_F(MqttPublisherTest, ABrokerThatSaysAnotherClientTookTheSessionIsBelievedAndNotHammered) {
    FakeBroker broker(FakeBroker::Manner::takenOver);
    startPublisher("127.0.0.1", broker.port(), "shared");
    peers.live(240.0);
    EXPECT_GE(broker.connections(), 6) << "it stopped trying";
    EXPECT_LE(broker.connections(), 10) << "1 s, doubling to 60 s";
    EXPECT_EQ(log.count("another client uses the MQTT client id brintle-control-shared on 127.0.0.1:" +
                        std::to_string(broker.port()) + ", and the broker gives the connection to whichever came last"),
              1u)
        << log.text();
    EXPECT_EQ(log.count("MQTT"), 1u) << "nothing else said at the default level:\n" << log.text();
}

// Before, a broker that took the connection and then read nothing made the
// outgoing queue grow by every state published.
TEST_F(MqttPublisherTest, ABrokerThatNeverReadsNeverMakesTheQueueGrow) {
    FakeBroker deaf(FakeBroker::Manner::deaf);
    sim::SimulatedMeter meter(sim::SimulatedMeterOptions{.moving = true});
    ports->ports = std::vector<std::string>{meter.portPath()};
    platform::UserDefaults::standard().setObject(1, "updateIntervalIndex");  // 0.25 s: four states a second
    link->scanAllSerialPorts(nullptr);
    auto& publisher = startPublisher("127.0.0.1", deaf.port());
    ASSERT_TRUE(peers.runUntil([&] { return publisher.isConnected() && model->isConnected(); }, 5.0));

    // Half an hour of states (some 7 MB) fills the socket's buffers (3 MB);
    // the next half hour would pile up behind them.
    for (int second = 0; second < 1800; ++second) driver.advance(1.0);
    const std::size_t heap = heapInUse();
    ASSERT_GT(heap, 0u) << "the heap cannot be measured here";
    for (int second = 0; second < 1800; ++second) driver.advance(1.0);
    ASSERT_TRUE(publisher.isConnected()) << "the connection ended: the test proves nothing";
    ASSERT_TRUE(model->isConnected());
    EXPECT_LT(heapInUse(), heap + 512 * 1024) << "the outgoing queue grew";
}

// A broker of MQTT 3.1.1 only (as some older or hosted ones are) refuses the
// MQTT 5 connection; the station speaks 3.1.1 to it instead of giving up.
TEST_F(MqttPublisherTest, ABrokerWithoutMqtt5IsSpokenToInMqtt311AndTheLimitItLosesIsSaid) {
    FakeBroker old(FakeBroker::Manner::mqtt311Only);
    auto& publisher = startPublisher("127.0.0.1", old.port(), "shack1", true);
    ASSERT_TRUE(peers.runUntil([&] { return publisher.isConnected(); }, 5.0)) << log.text();
    EXPECT_EQ(old.protocolLevels(), (std::vector<int>{5, 4}));
    EXPECT_EQ(log.count("has no MQTT 5, so MQTT 3.1.1 is spoken: it cannot be asked to hold back remote commands"), 1u)
        << log.text();
}

// At the default level, once for each change of what is wrong however often
// it is tried again, and again when the broker is back. Before, all of it
// was level 1: nothing showed.
TEST_F(MqttPublisherTest, TroubleWithTheBrokerIsSaidOnceForEachChangeAndWhenItIsBack) {
    if (!MosquittoBroker::isInstalled()) GTEST_SKIP() << "mosquitto is not installed";
    const int port = freePort();
    const std::string broker = "the MQTT broker 127.0.0.1:" + std::to_string(port);
    auto& publisher = startPublisher("127.0.0.1", port);
    peers.live(180.0);  // nothing listens: tried again and again
    EXPECT_EQ(log.count("cannot reach " + broker + ": Connection refused"), 1u) << log.text();
    {
        MosquittoBroker closed(home.root(), port, "allow_anonymous false\n");
        peers.live(120.0);
        EXPECT_EQ(log.count(broker + " refused the connection: Not authorized"), 1u) << log.text();
        closed.stop();
    }
    auto open = std::make_unique<MosquittoBroker>(home.root(), port);
    EXPECT_TRUE(peers.runUntil([&] { return publisher.isConnected(); }, 70.0));
    EXPECT_EQ(log.count("connected to " + broker + "\n"), 1u) << log.text();
    open->stop();
    peers.live(70.0);  // tried again meanwhile: refused, but that is no new trouble
    EXPECT_EQ(log.count("lost " + broker + "; the meter goes on"), 1u) << log.text();
    EXPECT_EQ(log.count("cannot reach " + broker), 1u) << "only before the first connection:\n" << log.text();
    open = std::make_unique<MosquittoBroker>(home.root(), port);
    EXPECT_TRUE(peers.runUntil([&] { return publisher.isConnected(); }, 70.0));
    EXPECT_EQ(log.count("connected to " + broker + " again\n"), 1u) << log.text();
    // Down again soon, refusing attempts meanwhile: a broker that was down,
    // not one handing the session to another client.
    open->stop();
    peers.live(70.0);
    open = std::make_unique<MosquittoBroker>(home.root(), port);
    EXPECT_TRUE(peers.runUntil([&] { return publisher.isConnected(); }, 70.0));
    EXPECT_EQ(log.count("keeps closing the connection"), 0u) << log.text();
}

TEST_F(MqttPublisherTest, ABrokerWhoseNameDoesNotResolveIsSaidOnce) {
    startPublisher("no-such-broker.invalid", 1883);
    peers.live(60.0);
    EXPECT_EQ(log.count("cannot reach the MQTT broker no-such-broker.invalid:1883: "), 1u) << log.text();
}

}  // namespace
