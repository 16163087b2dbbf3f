// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RawHttpClient.h"
#include "handler/BNResponseHandler.h"
#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/ImageRegistry.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "rig/BNWsjtxMessage.h"
#include "sim/SimulatedMeter.h"
#include "station/BNSnapshot.h"
#include "station/BNStation.h"
#include "station/BNStationRecords.h"
#include "support/CapturedStderr.h"
#include "support/FixedPortList.h"
#include "support/FreePort.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"
#include "support/WsjtxPeer.h"
#include "web/BNAllowedHosts.h"
#include "web/BNWebServer.h"

namespace {

using ::testing::HasSubstr;
using nlohmann::json;

// The web server on a real link to a simulated meter, on the virtual clock.
class WebServerTest : public ::testing::Test {
protected:
    // The members below are already built when this body runs, so it only wires them together. The
    // web server is left out: a test can still change the defaults before it calls start().
    WebServerTest() {
        BNCloseLogFile();
        defaults().setObject(1, "loggingLevel");
        // The event test reads one of these names, "Disconnected", back as connectedImage once the
        // meter is lost.
        for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
            platform::ImageRegistry::shared().registerImage(std::make_shared<platform::Image>(name));
        }
        handler.setDisplayModel(model);
        handler.setSerialControl(link);
        model->setSerialControl(link);
    }
    // The explicit resets fix an order that member destruction would not give. The server goes
    // first, while the station, records and run loop it was started with still exist. Queued
    // performs are cancelled next, before the fixture gives up its station and link.
    ~WebServerTest() override {
        web.reset();
        driver.runLoop().cancelAllPerformRequests();
        station.reset();
        link.reset();
        platform::ImageRegistry::shared().clear();
        BNCloseLogFile();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // Brings the fixture to a connected meter with fresh readings. Settings meant to hold from the
    // first poll cycle must be stored before this call. Without a token the server still answers
    // reads but refuses control with 403; with one, POSTs need it as a bearer token.
    void start(std::optional<std::string> token = std::nullopt, std::vector<std::string> allowedHosts = {}) {
        std::string error;
        const auto listener = BNHttpListener::open({.address = "127.0.0.1", .port = port}, error);
        ASSERT_TRUE(listener) << error;
        web = BNWebServer::start({.listener = listener, .token = std::move(token), .allowedHosts = std::move(allowedHosts)},
                                 model, station, records, driver.runLoop(), defaults(), error);
        ASSERT_TRUE(web) << error;
        // The scan comes after the server is up, and runUntilIdle() handles the work it queues
        // without moving the clock, so the connection must stand before any virtual time has
        // passed.
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
        ASSERT_TRUE(model->isConnected());
        // At the default interval of 0.25 s this second runs about four poll cycles, so the first
        // request already finds measured values.
        driver.advance(1.0);
    }

    // One whole request and its answer, the clock standing still.
    std::unique_ptr<RawHttpClient> request(const std::string& text) {
        auto client = std::make_unique<RawHttpClient>(port);
        client->send(text);
        // Server and client share this thread, so they take turns: the run loop handles what has
        // arrived, then the client reads. The turns end with the first body bytes or a closed
        // connection; the limit of 200 makes a missing answer a failed check instead of a hang.
        for (int round = 0; round < 200 && !client->closedByServer() && client->body().empty(); ++round) {
            driver.runUntilIdle();
            client->receive();
        }
        return client;
    }
    // The host is "localhost", which the server accepts without an entry in allowedHosts, so these
    // requests get past the host check.
    std::unique_ptr<RawHttpClient> get(const std::string& path) {
        return request("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    }
    // An empty authorization leaves the header line out altogether, which is how a request without
    // any token is made. Content-Length is counted from the body, so an empty body is sent as
    // length 0.
    std::unique_ptr<RawHttpClient> post(const std::string& path, const std::string& body,
                                        const std::string& authorization = "") {
        return request("POST " + path + " HTTP/1.1\r\nHost: localhost\r\n" +
                       (authorization.empty() ? "" : "Authorization: " + authorization + "\r\n") +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // The data of each event in what an event stream received.
    static std::vector<json> events(const std::string& received) {
        std::vector<json> found;
        // The match needs the line break after the closing brace, so an event that has only partly
        // arrived is passed over instead of failing in the JSON parser. It is found on a later
        // call, because callers pass the whole text received so far.
        static const std::regex data("data: (\\{[^\\n]*\\})\\n");
        for (auto it = std::sregex_iterator(received.begin(), received.end(), data); it != std::sregex_iterator(); ++it) {
            found.push_back(json::parse((*it)[1].str()));
        }
        return found;
    }

    // Members are built in the order they are declared, and several need earlier ones: ports asks
    // meter for its path, link takes ports, station takes model and the driver's run loop, and
    // records takes model, link and station. Moving one up can hand it something not yet built.
    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    // These powers give an SWR of about 1.5: the root of 3.87 / 96.7 is 0.2, and 1.2 / 0.8 = 1.5.
    // That is well below the trip threshold of 3 that some tests set.
    sim::SimulatedMeter meter{sim::SimulatedMeterOptions{.forwardWatts = 96.7f, .reverseWatts = 3.87f}};
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>(std::vector<std::string>{meter.portPath()});
    std::shared_ptr<BNDisplayModel> model = processModel();
    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(processLinkServices(), ports);
    BNResponseHandler handler{platform::NotificationCenter::defaultCenter()};
    std::shared_ptr<BNStation> station = std::make_shared<BNStation>(model, driver.runLoop(), defaults());
    std::shared_ptr<BNStationRecords> records = std::make_shared<BNStationRecords>(
        model, link, station, driver.runLoop(), platform::NotificationCenter::defaultCenter());
    // Picked once per test, so that start() listens on the same port the clients connect to.
    int port = freePort();
    // Null until start() has run; tests that use it directly must call start() first.
    std::unique_ptr<BNWebServer> web;
};

// Parses the served state and the headless text of the last snapshot and compares them key by key,
// so a field added to one but not to the other fails here.
TEST_F(WebServerTest, TheStateIsTheHeadlessLinesObjectWithTheSameKeysAndNumbers) {
    start();
    const auto client = get("/api/state");
    ASSERT_EQ(client->status(), 200);
    EXPECT_THAT(client->received(), HasSubstr("Content-Type: application/json"));
    const json state = json::parse(client->body());
    json line = json::parse(BNSnapshotText(*records->last()));
    // Equal sizes, together with each headless key being found in the state, mean that neither
    // side has a key the other lacks.
    EXPECT_EQ(state.size(), line.size());
    for (const auto& [key, value] : line.items()) {
        // The time is left out of the comparison; only its form is checked, at the end of the
        // test.
        if (key != "time") {
            EXPECT_EQ(state.at(key), value) << key;
        }
    }
    // The float 96.7f widened to a double is 96.69999..., which is not equal to 96.7. The check
    // passes only when the number was written as the short decimal and parsed back.
    EXPECT_EQ(state["forwardValue"], 96.7);
    EXPECT_THAT(client->body(), HasSubstr("\"forwardValue\":96.7,")) << "written as the headless line writes it";
    EXPECT_TRUE(std::regex_match(state["time"].get<std::string>(),
                                 std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z")));
}

// Asks for two minutes, one minute and no number of minutes over the same run. The clock stands
// still between the requests, so the three answers can be compared with each other.
TEST_F(WebServerTest, TheHistoryGivesTheRingsSamplesOfTheMinutesAskedAndRefusesOtherMinutes) {
    start();
    // Two minutes at four cycles a second give about 480 samples, so the floor of 400 below leaves
    // room for a few fewer.
    driver.advance(120.0);
    const auto all = json::parse(get("/api/history?minutes=2")->body())["samples"];
    const auto one = json::parse(get("/api/history?minutes=1")->body())["samples"];
    const auto fallback = json::parse(get("/api/history")->body())["samples"];
    ASSERT_GT(all.size(), 400u);
    // One minute is about 240 of the 480 samples; the tolerance of 3 covers samples on the edge of
    // the window.
    EXPECT_NEAR(static_cast<double>(one.size()), static_cast<double>(all.size()) / 2.0, 3.0);
    EXPECT_EQ(fallback.size(), station->history().size()) << "15 minutes, more than the run";
    EXPECT_EQ(one.back()["forwardValue"], 96.7);
    EXPECT_EQ(one.back()["isConnected"], true);
    // The times can be compared as text because their fields have a fixed width and run from year
    // to millisecond.
    EXPECT_LT(one.front()["time"].get<std::string>(), one.back()["time"].get<std::string>());
    // 0 and 61 lie just outside the range at either end; the others are not whole numbers without
    // a sign. The empty value is refused too, unlike a missing parameter, which falls back to the
    // default.
    for (const char* minutes : {"0", "61", "abc", "1.5", "-1", ""}) {
        const auto refused = get(std::string("/api/history?minutes=") + minutes);
        EXPECT_EQ(refused->status(), 400) << minutes;
        EXPECT_THAT(refused->received(), HasSubstr("minutes takes a whole number from 1 to 60")) << minutes;
    }
}

// Follows one meter through normal readings, a trip, a lost link and a reconnection, reading the
// metrics after each step. The steps build on one another: the counters run on through the whole
// test.
TEST_F(WebServerTest, MetricsFollowTheMeterAndItsCounters) {
    defaults().setObject(3.0, kBNSettingTripThreshold);
    start();
    // Finds the value of a metric without labels. The line break before the name and the space
    // after it keep the match off the "# TYPE" lines and off longer names that begin the same way.
    // When nothing matches, the check fails and the text returned is empty.
    const auto count = [&](const std::string& text, const std::string& name) {
        std::smatch match;
        EXPECT_TRUE(std::regex_search(text, match, std::regex("\\n" + name + " ([^\\n]+)\\n"))) << name;
        return match[1].str();
    };
    const std::string first = get("/metrics")->body();
    EXPECT_THAT(first, HasSubstr("# TYPE brintle_poll_cycles_total counter\n"));
    EXPECT_EQ(count(first, "brintle_forward_power_watts"), "96.7");
    EXPECT_EQ(count(first, "brintle_reverse_power_watts"), "3.87");
    EXPECT_EQ(count(first, "brintle_meter_connected"), "1");
    EXPECT_EQ(count(first, "brintle_reply_timeouts_total"), "0");
    EXPECT_THAT(first, HasSubstr("brintle_meter_info{port=\"" + meter.portPath() + "\",version=\"1.0a\"} 1\n"));
    // The metric is missing rather than 0 until setMqttConnected() gives the server something to
    // ask, as the end of this test does.
    EXPECT_EQ(first.find("brintle_mqtt_connected"), std::string::npos) << "no remote station";
    const int cycles = std::stoi(count(first, "brintle_poll_cycles_total"));

    driver.advance(2.5);
    // 2.5 s at 0.25 s a cycle makes exactly 10 cycles. The requests add none, since they do not
    // move the clock.
    EXPECT_EQ(std::stoi(count(get("/metrics")->body(), "brintle_poll_cycles_total")), cycles + 10);
    EXPECT_EQ(count(get("/metrics")->body(), "brintle_swr_trip"), "0");

    // SWR 5.8, above the trip's threshold: the alarm, and the trip that holds.
    meter.setForwardWatts(60.0f);
    meter.setReverseWatts(30.0f);
    driver.advance(2.0);
    const std::string tripped = get("/metrics")->body();
    EXPECT_EQ(count(tripped, "brintle_swr_alarm"), "1");
    EXPECT_EQ(count(tripped, "brintle_swr_trip"), "1");
    meter.setForwardWatts(96.7f);
    meter.setReverseWatts(3.87f);

    // A silent meter leaves a poll unanswered. The 4 s cover the wait for the reply and the loss
    // of the link, and the count of exactly 1 shows that polling did not go on to time out again.
    meter.setSilent(true);
    driver.advance(4.0);
    const std::string lost = get("/metrics")->body();
    EXPECT_EQ(count(lost, "brintle_reply_timeouts_total"), "1");
    EXPECT_EQ(count(lost, "brintle_meter_connected"), "0");
    meter.setSilent(false);
    link->scanAllSerialPorts(nullptr);
    driver.advance(4.0);
    // The test has connected twice but the counter says 1: the first connection in start() is not
    // a reconnection.
    EXPECT_EQ(count(get("/metrics")->body(), "brintle_reconnections_total"), "1");

    web->setMqttConnected([] { return true; });
    EXPECT_EQ(count(get("/metrics")->body(), "brintle_mqtt_connected"), "1");
}

TEST_F(WebServerTest, MetricsPassPrometheusOwnCheck) {
    // The shell's "command -v" ends with a status other than 0 when it finds no such program; the
    // test is then skipped, not failed.
    if (std::system("command -v promtool > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "promtool is missing (Debian package prometheus): the metrics were not checked";
    }
    start();
    // The folder does not exist, so the recording cannot open its file. This puts the error
    // counter at 1 in the text that promtool reads.
    station->startRecording((home.root() / "no-such-folder" / "x.csv").string());  // a recording error
    const std::string text = get("/metrics")->body();
    const auto path = home.root() / "metrics.txt";
    TemporaryHome::writeFile(path, text);
    // The error output is joined to the standard output because popen() reads only the latter, and
    // lint warnings must end up in the text compared below.
    const std::string command = "promtool check metrics < '" + path.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
    // The pipe has been read to its end before pclose() waits for the program, so promtool cannot
    // block on a full pipe. Exit status and output are checked separately: a message fails the
    // test even with status 0.
    EXPECT_EQ(::pclose(pipe), 0) << said << text;
    EXPECT_EQ(said, "") << "no lint warnings";
    EXPECT_THAT(text, HasSubstr("\nbrintle_recording_errors_total 1\n"));
}

TEST_F(WebServerTest, EventsFollowEachPollCycleAtMostTenASecondAndShowTheMeterLost) {
    defaults().setObject(0.05, kBNSettingUpdateInterval);  // twenty cycles a second
    start();
    // The stream stays open and goes on growing, so the test holds its own client and reads it
    // step by step instead of using request().
    RawHttpClient stream(port);
    stream.send("GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    driver.runUntilIdle();
    stream.receive();
    ASSERT_EQ(events(stream.received()).size(), 1u) << "the state at once";
    const auto cyclesBefore = model->pollCycleCount();
    // 100 steps of 10 ms make one second. Such small steps let the events go out at their own
    // moments, between reads.
    for (int step = 0; step < 100; ++step) {
        driver.advance(0.01);
        stream.receive();
    }
    const auto seen = events(stream.received());
    // Twenty cycles are due in the second; two fewer are allowed. This proves there were more
    // cycles than events, without which the upper limit below would show nothing.
    EXPECT_GE(model->pollCycleCount() - cyclesBefore, 18u);
    // One event at once and then one each 100 ms gives 11 in the second, and the limits allow one
    // either way.
    EXPECT_GE(seen.size(), 10u);
    EXPECT_LE(seen.size(), 12u) << "coalesced to ten a second";
    EXPECT_EQ(seen.back()["event"], "reply");
    EXPECT_EQ(seen.back()["forwardValue"], 96.7);

    meter.setForwardWatts(50.0f);
    driver.advance(0.5);
    stream.receive();
    EXPECT_EQ(events(stream.received()).back()["forwardValue"], 50.0);

    meter.setSilent(true);
    // The wait is long enough for the reply to time out. The loss must arrive as an event of its
    // own, since no further reply will come to carry it.
    driver.advance(4.0);
    stream.receive();
    const auto last = events(stream.received()).back();
    EXPECT_EQ(last["event"], "disconnected");
    EXPECT_EQ(last["isConnected"], false);
    EXPECT_EQ(last["connectedImage"], "Disconnected");
}

// A QSO logged goes to every event stream at once, as a "qso" event, and
// /api/qsos lists the last ones with their measured power.
TEST_F(WebServerTest, EachLoggedQsoIsAnEventAndInTheList) {
    start();
    BNQsoLog qsos(station, driver.runLoop(), nullptr);
    // The server is given a log that lives on this test's stack, which is why the test ends the
    // server itself in its last line.
    web->showQsos(qsos);
    EXPECT_EQ(json::parse(get("/api/qsos")->body()), json::array());
    RawHttpClient stream(port);
    stream.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    driver.runUntilIdle();
    stream.receive();

    driver.advance(3.0);  // the simulator's readings, no radio known
    // The QSO is placed on the system clock in milliseconds since the epoch: it ends now and began
    // two seconds ago.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    wsjtx::Qso qso;
    qso.onMilliseconds = now - 2000;
    qso.offMilliseconds = now;
    std::string why;
    const auto message = BNWsjtxMessage::parse(wsjtx::qsoLogged("WSJT-X", qso), why);
    ASSERT_TRUE(message) << why;
    qsos.logged(*message);
    // The event is looked for only after the log's wait for an ADIF record has passed on the
    // virtual clock.
    driver.advance(BNQsoLog::kAdifWaitSeconds);
    stream.receive();
    const std::string received = stream.received();
    const auto at = received.find("event: qso\ndata: ");
    ASSERT_NE(at, std::string::npos) << received;
    // The searched text is 17 characters long: 10 for "event: qso", 1 for the line break and 6 for
    // "data: ". The JSON runs from there to the next line break.
    const std::string data = received.substr(at + 17, received.find('\n', at + 17) - at - 17);
    const json event = json::parse(data);
    EXPECT_EQ(event["call"], "DL1ABC");
    EXPECT_EQ(event["measured"], true);
    EXPECT_EQ(event["averageWatts"], 96.7);
    const json list = json::parse(get("/api/qsos")->body());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], event);
    // A local is destroyed before the fixture's members, so without this the server would outlive
    // the log it was shown.
    web.reset();
}

TEST_F(WebServerTest, SettingsChangeOnlyWithTheTokenThroughTheSameDoors) {
    defaults().setObject(false, kBNSettingAutomaticRanging);
    start("s3cret-token");
    struct Case {
        std::string path, body, authorization;
        int status;
        std::string answer;
    };
    // The cases run in order on one server. A token one character short, one too long and one
    // under another scheme must each fail, so only the whole token counts, while the scheme's name
    // may be in lower case. A line break after the value is accepted, and 65 digits are one byte
    // over the limit.
    const Case cases[] = {
        {"/api/set/ledType", "1", "", 401, "Authorization: Bearer <token>"},
        {"/api/set/ledType", "1", "Bearer wrong", 401, "Authorization: Bearer <token>"},
        {"/api/set/ledType", "1", "Bearer s3cret-toke", 401, "Authorization: Bearer <token>"},
        {"/api/set/ledType", "1", "Bearer s3cret-token2", 401, "Authorization: Bearer <token>"},
        {"/api/set/ledType", "1", "Basic s3cret-token", 401, "Authorization: Bearer <token>"},
        {"/api/set/ledType", "1\n", "Bearer s3cret-token", 200, "ledType set to 1"},
        {"/api/set/range", "7", "Bearer s3cret-token", 400, "range 7 is refused"},
        {"/api/set/automaticRanging", "maybe", "Bearer s3cret-token", 400, "it must be ON or OFF"},
        {"/api/set/updateIntervalIndex", "x", "Bearer s3cret-token", 400, "it must be a whole number"},
        {"/api/set/colour", "red", "Bearer s3cret-token", 404, "there is no setting \"colour\""},
        {"/api/set/range", std::string(65, '1'), "Bearer s3cret-token", 400, "longer than 64 bytes"},
        {"/api/set/range", "2", "bearer s3cret-token", 200, "range set to 2"},
    };
    for (const auto& c : cases) {
        const auto client = post(c.path, c.body, c.authorization);
        EXPECT_EQ(client->status(), c.status) << c.path << " " << c.body << " " << c.authorization;
        EXPECT_THAT(client->received(), HasSubstr(c.answer)) << c.path << " " << c.body;
        // The answers set no cookie and grant no other origin access, so a page from another site
        // gets no login to reuse and cannot read them.
        EXPECT_EQ(client->received().find("Set-Cookie"), std::string::npos);
        EXPECT_EQ(client->received().find("Access-Control-Allow"), std::string::npos);
    }
    EXPECT_EQ(model->ledType(), 1);
    EXPECT_EQ(model->currentRange(), 2);
    // Half a second is two poll cycles, which ends the wait that the commands above began.
    driver.advance(0.5);
    EXPECT_THAT(post("/api/set/ledType", "1", "Bearer s3cret-token")->received(), HasSubstr("ledType is already 1"));
    EXPECT_EQ(post("/api/set/range", "0", "Bearer s3cret-token")->status(), 200);
    // The clock has not moved since range 0 was taken, so this second command for the same setting
    // is accepted to wait (202) instead of being done (200).
    EXPECT_EQ(post("/api/set/range", "1", "Bearer s3cret-token")->status(), 202) << "once per poll cycle";
    driver.advance(0.5);
    EXPECT_EQ(model->currentRange(), 1) << "the last command obeyed at the next cycle";
    EXPECT_EQ(get("/api/set/range")->status(), 405);
    EXPECT_THAT(log.text(), HasSubstr("refusing the web command \"set/ledType\": a wrong token"));
}

// Another site's name pointed at this machine (DNS rebinding) must not read
// the state nor, with a stored token, drive the station.
TEST_F(WebServerTest, OnlyTheNamesThisMachineAnswersToAreServed) {
    // The name is given in mixed case while the requests below use lower case, so it is served
    // only if case is ignored.
    start("s3cret-token", {"Shack.Example.org"});
    const std::string machine = BNAllowedHosts::ownHostName();
    struct Case {
        std::string host;
        int status;
    };
    // Addresses, localhost, the machine's own name with or without ".local", and the allowed name
    // are served; a port or a closing dot makes no difference. A known name at the front of a
    // longer one is refused, so the match is on the whole name. An unclosed bracket and the port
    // "80x" are refused as well.
    const Case cases[] = {
        {"127.0.0.1:" + std::to_string(port), 200}, {"192.168.1.20", 200}, {"[::1]:8080", 200},
        {"localhost", 200}, {"LOCALHOST:80", 200}, {machine, 200}, {machine + ".local:8080", 200},
        {"shack.example.org", 200}, {"shack.example.org.:443", 200},
        {"evil.example", 421}, {"evil.example:" + std::to_string(port), 421}, {"127.0.0.1.evil.example", 421},
        {"localhost.evil.example", 421}, {"[::1", 421}, {"127.0.0.1:80x", 421}, {machine + ".evil.example", 421},
    };
    for (const auto& c : cases) {
        const auto client = request("GET /api/state HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
        EXPECT_EQ(client->status(), c.status) << c.host;
    }
    // The token is the right one here: the host is checked first, and a valid token does not make
    // up for a foreign name.
    const auto refused = request("POST /api/set/ledType HTTP/1.1\r\nHost: evil.example\r\n"
                                 "Authorization: Bearer s3cret-token\r\nContent-Length: 1\r\n\r\n1");
    EXPECT_EQ(refused->status(), 421);
    EXPECT_THAT(refused->body(), HasSubstr("httpAllowedHosts"));
    EXPECT_EQ(model->ledType(), 0) << "not obeyed";
    EXPECT_THAT(log.text(), HasSubstr("refusing a request for the host \"evil.example\""));
}

// A bad value is refused at once, even when a good one for the same setting
// waits for the next poll cycle.
TEST_F(WebServerTest, ABadValueIsRefusedWhenItComesNotWhenItsTurnComes) {
    // Stored as on, so that the OFF sent below is a real change.
    defaults().setObject(true, kBNSettingAutomaticRanging);
    start("s3cret-token");
    const std::string token = "Bearer s3cret-token";
    // These four commands use up each setting's turn in the present cycle. The clock stands still
    // until the end of the test, so a further good value would have to wait, and the loop shows
    // that a bad one is answered at once.
    ASSERT_THAT(post("/api/set/range", "1", token)->body(), HasSubstr("range set to 1"));
    ASSERT_EQ(post("/api/set/ledType", "1", token)->status(), 200);
    ASSERT_THAT(post("/api/set/automaticRanging", "OFF", token)->body(), HasSubstr("set to OFF"));
    ASSERT_EQ(post("/api/set/updateIntervalIndex", "2", token)->status(), 200);
    struct Case {
        std::string leaf, value, answer;
    };
    const Case cases[] = {
        {"range", "7", "range 7 is refused"},
        {"range", "x", "it must be a whole number"},
        {"ledType", "5", "ledType 5 is refused"},
        {"automaticRanging", "maybe", "it must be ON or OFF"},
        {"updateIntervalIndex", "99", "updateIntervalIndex 99 is refused"},
    };
    for (const auto& c : cases) {
        const auto client = post("/api/set/" + c.leaf, c.value, token);
        EXPECT_EQ(client->status(), 400) << c.leaf << " " << c.value;
        EXPECT_THAT(client->body(), HasSubstr(c.answer)) << c.leaf << " " << c.value;
    }
    // Range 2 is now waiting. The refused 9 must leave it in place, and the half second below lets
    // it take effect.
    EXPECT_EQ(post("/api/set/range", "2", token)->status(), 202) << "a good value still waits its turn";
    EXPECT_EQ(post("/api/set/range", "9", token)->status(), 400) << "and a bad one does not replace it";
    driver.advance(0.5);
    EXPECT_EQ(model->currentRange(), 2);
}

// Raises a trip, takes the cause away and then acknowledges it. Only the first acknowledgement
// with the right token succeeds; a second one meets 409 because nothing is left to acknowledge.
TEST_F(WebServerTest, ATripIsAcknowledgedWithTheTokenAsOverMqtt) {
    defaults().setObject(3.0, kBNSettingTripThreshold);
    start("s3cret-token");
    meter.setForwardWatts(60.0f);
    meter.setReverseWatts(30.0f);
    driver.advance(2.0);
    // With no power there is no high SWR any more, so the trip seen in the state below is the one
    // being held.
    meter.setForwardWatts(0.0f);
    meter.setReverseWatts(0.0f);
    driver.advance(1.0);
    ASSERT_EQ(json::parse(get("/api/state")->body())["trip"], true);
    EXPECT_EQ(post("/api/set/acknowledge", "", "Bearer wrong")->status(), 401);
    const auto acknowledged = post("/api/set/acknowledge", "", "Bearer s3cret-token");
    EXPECT_EQ(acknowledged->status(), 200);
    EXPECT_THAT(acknowledged->body(), HasSubstr("the trip is acknowledged"));
    const auto again = post("/api/set/acknowledge", "", "Bearer s3cret-token");
    EXPECT_EQ(again->status(), 409);
    EXPECT_THAT(again->body(), HasSubstr("there is no trip to acknowledge"));
    EXPECT_EQ(json::parse(get("/api/state")->body())["trip"], false);
}

TEST_F(WebServerTest, TheAlarmAndTripThresholdsAreSetWithinTheirLimits) {
    start("s3cret-token");
    struct Case {
        std::string leaf, value;
        int status;
        std::string answer;
    };
    // The two good values come first, so a refused one that was stored all the same would show in
    // the defaults at the end. 1.1 and 21 lie just outside their ranges; "nan" and the decimal
    // comma are not taken as numbers.
    const Case cases[] = {
        {kBNSettingSwrAlarmThreshold, "2.5", 200, "set to 2.5"},
        {kBNSettingTripThreshold, "4", 200, "set to 4"},
        {kBNSettingSwrAlarmThreshold, "1.1", 400, "it must be a number from 1.2 to 10"},
        {kBNSettingTripThreshold, "21", 400, "it must be a number from 1.2 to 20"},
        {kBNSettingTripThreshold, "nan", 400, "it must be a number from 1.2 to 20"},
        {kBNSettingTripThreshold, "3,5", 400, "it must be a number from 1.2 to 20"},
    };
    for (const auto& c : cases) {
        const auto client = post("/api/set/" + c.leaf, c.value, "Bearer s3cret-token");
        EXPECT_EQ(client->status(), c.status) << c.leaf << " " << c.value;
        EXPECT_THAT(client->body(), HasSubstr(c.answer)) << c.leaf << " " << c.value;
    }
    EXPECT_EQ(defaults().doubleForKey(kBNSettingSwrAlarmThreshold), 2.5);
    EXPECT_EQ(defaults().doubleForKey(kBNSettingTripThreshold), 4.0);
}

// Without a token on the server no header can be right, so the answer is 403, which no other token
// would change, and not the 401 that asks for one.
TEST_F(WebServerTest, WithoutATokenControlIsOff) {
    start();
    const auto client = post("/api/set/ledType", "1", "Bearer anything");
    EXPECT_EQ(client->status(), 403);
    EXPECT_THAT(client->received(), HasSubstr("remote control is off"));
    EXPECT_EQ(model->ledType(), 0);
}

TEST_F(WebServerTest, UnknownAddressesAndMethodsAreRefusedWithALine) {
    start();
    EXPECT_EQ(get("/nothing")->status(), 404);
    // The address exists but is only read, so a POST gets 405 where an unknown address gets 404.
    EXPECT_EQ(post("/api/state", "x")->status(), 405);
    EXPECT_EQ(request("OPTIONS /api/set/range HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n\r\n")->status(),
              405)
        << "no preflight answer: another site cannot send a command";
    const auto page = get("/");
    EXPECT_EQ(page->status(), 200);
    EXPECT_THAT(page->received(), HasSubstr("Content-Security-Policy"));
}

}  // namespace
