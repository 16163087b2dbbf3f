// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RawHttpClient.h"
#include "platform/IsoTime.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TemporaryHome.h"

namespace {

using Json = nlohmann::json;

// The resident memory of a process, in KiB.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Milliseconds since midnight of an ISO time "....T14:02:11.250Z".
double millisecondsOfDay(const std::string& time) {
    const auto at = time.find('T');
    return ((std::stoi(time.substr(at + 1, 2)) * 60 + std::stoi(time.substr(at + 4, 2))) * 60 +
            std::stod(time.substr(at + 7, 6))) *
           1000.0;
}

// brintle-control with its web server, attacked on loopback by clients that
// send garbage, huge bodies, never read or leave mid-answer; bounded in count.
TEST(HostileClientsTest, GarbageHugeBodiesStalledStreamsAndDeserters) {
    TemporaryHome home;
    const int port = freePort();
    ChildProcess control({BRINTLE_CONTROL_PATH, "--headless", "--simulate", "--http", "127.0.0.1:" + std::to_string(port)},
                         {{"HOME", home.root()},
                          {"XDG_CONFIG_HOME", home.configHome()},
                          {"XDG_STATE_HOME", home.stateHome()},
                          {"LC_ALL", "C.UTF-8"}});
    // A few cycles first, so the memory measured is the running program's.
    for (int replies = 0; replies < 8;) {
        const auto line = control.readLine();
        ASSERT_TRUE(line.has_value()) << "the program ended";
        if (Json::parse(*line)["event"] == "reply") ++replies;
    }
    const long before = residentKiB(control.pid());

    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < 200; ++i) {  // event streams that never read
        clients.push_back(std::make_unique<RawHttpClient>(port, 4096));
        clients.back()->send("GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    }
    const std::string garbage[] = {"GARBAGE\r\n\r\n", "GET / HTTP/9.9\r\n\r\n", "GET /\r\n\r\n",
                                   "GET / HTTP/1.1\r\nNo colon\r\n\r\n", std::string(70000, 'A') + "\r\n\r\n",
                                   "\xff\xfe\xfd / HTTP/1.1\r\n\r\n"};
    for (int i = 0; i < 1000; ++i) {
        RawHttpClient client(port);
        client.send(garbage[i % std::size(garbage)]);
    }
    const std::string huge(10 * 1024 * 1024, 'x');
    for (int i = 0; i < 5; ++i) {
        RawHttpClient client(port);
        client.send("POST /api/set/range HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(huge.size()) +
                    "\r\n\r\n");
        client.send(huge);
        RawHttpClient chunked(port);
        chunked.send("POST /api/set/range HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n");
        chunked.send("a00000\r\n" + huge);
    }
    for (int i = 0; i < 100; ++i) {  // asked for the longest answer, gone at once
        RawHttpClient client(port);
        client.send("GET /api/history?minutes=60 HTTP/1.1\r\nHost: localhost\r\n\r\n");
    }

    // The polls meanwhile go on at their pace. A loop held by a client stops
    // them for as long as it is held (a stream that never reads: for good);
    // a busy machine only makes one late by a scheduling delay, seen up to
    // about 300 ms late at a load average of 10. The largest gap is printed.
    std::vector<double> replies;
    while (replies.size() < 24) {
        const auto line = control.readLine();
        ASSERT_TRUE(line.has_value()) << "the program ended under the attack";
        const Json state = Json::parse(*line);
        if (state["event"] == "reply") replies.push_back(millisecondsOfDay(state["time"]));
    }
    double largestGap = 0.0;
    for (std::size_t i = 1; i < replies.size(); ++i) {
        EXPECT_LT(replies[i] - replies[i - 1], 2000.0) << "the polls stopped under the attack: cycle " << i;
        largestGap = std::max(largestGap, replies[i] - replies[i - 1]);
    }
    std::printf("largest gap between polls at 0.25 s under the attack: %.0f ms\n", largestGap);
    const long after = residentKiB(control.pid());
    EXPECT_LT(after - before, 16 * 1024) << "resident memory grew from " << before << " KiB to " << after << " KiB";

    // All of it came from one address; another client is served beside it.
    RawHttpClient fresh(port, 0, "127.0.0.2");
    fresh.send("GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n");
    for (int i = 0; i < 500 && fresh.body().empty() && !fresh.closedByServer(); ++i) {
        fresh.receive();
        control.readLine(std::chrono::milliseconds(10));  // the program's own pace, not a sleep
    }
    EXPECT_EQ(fresh.status(), 200) << "the server still answers";
    clients.clear();
    control.signal(SIGTERM);
    while (control.readLine()) {}
    EXPECT_EQ(control.wait(), 0);
}

}  // namespace
