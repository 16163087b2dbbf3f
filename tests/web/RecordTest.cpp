// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "RawHttpClient.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TemporaryHome.h"

namespace {

using Json = nlohmann::json;

using Pair = std::pair<long, long>;  // forward and reverse power, in centiwatts

Pair centiwatts(double forward, double reverse) { return {std::lround(forward * 100), std::lround(reverse * 100)}; }

// The pairs the meter sent together: the program's line for each poll cycle,
// waiting up to `wait` for the first.
void takeCycles(ChildProcess& control, std::set<Pair>& cycles,
                std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    for (auto line = control.readLine(wait); line; line = control.readLine(std::chrono::milliseconds(0))) {
        const Json state = Json::parse(*line, nullptr, false);
        if (!state.is_discarded() && state["event"] == "reply" && state["forwardValue"].is_number()) {
            cycles.insert(centiwatts(state["forwardValue"].get<double>(), state["reverseValue"].get<double>()));
        }
    }
}

// One answer of the program's web server, its lines taken meanwhile.
std::string bodyOf(int port, const std::string& path, ChildProcess& control, std::set<Pair>& cycles) {
    RawHttpClient client(port);
    client.send("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    for (int i = 0; i < 100 && client.body().empty() && !client.closedByServer(); ++i) {
        client.receiveWithin(50);
        takeCycles(control, cycles);
    }
    return client.body();
}

std::optional<std::pair<double, double>> powersInMetrics(const std::string& text) {
    std::smatch forward, reverse;
    if (!std::regex_search(text, forward, std::regex("\nbrintle_forward_power_watts (\\S+)\n")) ||
        !std::regex_search(text, reverse, std::regex("\nbrintle_reverse_power_watts (\\S+)\n"))) {
        return std::nullopt;
    }
    return std::pair{std::stod(forward[1].str()), std::stod(reverse[1].str())};
}

std::optional<std::pair<double, double>> powersInState(const std::string& text) {
    const Json state = Json::parse(text, nullptr, false);
    if (state.is_discarded() || !state["forwardValue"].is_number() || !state["reverseValue"].is_number()) return std::nullopt;
    return std::pair{state["forwardValue"].get<double>(), state["reverseValue"].get<double>()};
}

// A meter whose power sweeps, and whose replies take 50 ms: every answer of
// /metrics and /api/state pairs the forward and reverse power of one poll
// cycle, as the program's line for that cycle has them, never a new forward
// reading with the last cycle's reverse.
TEST(RecordTest, MetricsAndStateNeverPairTheReadingsOfTwoCycles) {
    TemporaryHome home;
    const std::string link = (home.root() / "meter").string();
    ChildProcess meter({BRINTLE_METER_SIM_PATH, "--link", link, "--moving", "--reply-delay", "0.05"});
    ASSERT_TRUE(meter.readLine().has_value());
    const int port = freePort();
    ChildProcess control({BRINTLE_CONTROL_PATH, "--headless", "--port", link, "--http", "127.0.0.1:" + std::to_string(port)},
                         {{"HOME", home.root()},
                          {"XDG_CONFIG_HOME", home.configHome()},
                          {"XDG_STATE_HOME", home.stateHome()},
                          {"LC_ALL", "C.UTF-8"}});
    for (int replies = 0; replies < 4;) {
        const auto line = control.readLine();
        ASSERT_TRUE(line.has_value()) << "the program ended";
        if (Json::parse(*line)["event"] == "reply") ++replies;
    }
    std::set<Pair> cycles;
    std::vector<std::pair<std::string, Pair>> answers;
    for (int i = 0; i < 400; ++i) {
        const bool metrics = i % 2 == 0;
        const std::string path = metrics ? "/metrics" : "/api/state";
        const std::string body = bodyOf(port, path, control, cycles);
        const auto powers = metrics ? powersInMetrics(body) : powersInState(body);
        ASSERT_TRUE(powers.has_value()) << path << " answered: " << body;
        answers.emplace_back(path, centiwatts(powers->first, powers->second));
        takeCycles(control, cycles, std::chrono::milliseconds(10));  // reads spread over many cycles
    }
    takeCycles(control, cycles, std::chrono::milliseconds(500));  // the cycle of the last answer
    control.signal(SIGTERM);
    int mixed = 0;
    std::string example;
    for (const auto& [path, pair] : answers) {
        if (cycles.count(pair) > 0) continue;
        if (mixed++ == 0) example = path + ": " + std::to_string(pair.first) + " cW with " + std::to_string(pair.second) + " cW";
    }
    EXPECT_GT(cycles.size(), 10u);
    EXPECT_EQ(mixed, 0) << mixed << " of " << answers.size() << " answers paired readings of two cycles, as " << example;
    while (control.readLine()) {}
    EXPECT_EQ(control.wait(), 0);
}

}  // namespace
