#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "support/TemporaryHome.h"

using Json = nlohmann::json;

namespace {

// brintle-control --headless against brintle-meter-sim, each a process of
// its own, with the settings and the log in a temporary home.
class HeadlessEndToEndTest : public ::testing::Test {
protected:
    void startMeter(std::vector<std::string> options = {}) {
        std::vector<std::string> arguments{BRINTLE_METER_SIM_PATH, "--link", port(), "--transcript", transcript()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        meter = std::make_unique<ChildProcess>(arguments);
        ASSERT_TRUE(meter->readLine().has_value()) << "the simulator printed no terminal path";
    }
    std::unique_ptr<ChildProcess> startControl(std::vector<std::string> options) {
        std::vector<std::string> arguments{BRINTLE_CONTROL_PATH, "--headless"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return std::make_unique<ChildProcess>(arguments, std::map<std::string, std::string>{
                                                             {"HOME", home.root()},
                                                             {"XDG_CONFIG_HOME", home.configHome()},
                                                             {"XDG_STATE_HOME", home.stateHome()},
                                                             {"LC_ALL", "C.UTF-8"}});
    }
    // Every snapshot the run printed, until it quit.
    std::vector<Json> snapshots(ChildProcess& control) {
        std::vector<Json> lines;
        while (auto line = control.readLine()) lines.push_back(Json::parse(*line));
        EXPECT_EQ(control.wait(), 0);
        return lines;
    }
    std::vector<Json> run(std::vector<std::string> options) { return snapshots(*startControl(std::move(options))); }
    Json settings() { return Json::parse(TemporaryHome::readFile(home.settingsFile())); }
    std::string commandsReceived() {
        std::string commands;
        std::ifstream in(transcript());
        for (std::string line; std::getline(in, line);) commands += line;
        return commands;
    }
    std::string port() const { return (home.root() / "meter").string(); }
    std::string transcript() const { return (home.root() / "transcript").string(); }

    TemporaryHome home;
    std::unique_ptr<ChildProcess> meter;
};

TEST_F(HeadlessEndToEndTest, ConnectsWithTheMetersConversationAndShowsItsValues) {
    startMeter({"--forward", "7", "--reverse", "0.5", "--version", "2.0b"});
    const auto lines = run({"--port", port(), "--duration", "1.0"});
    EXPECT_THAT(commandsReceived(), testing::StartsWith("VX0BCFRBCVFRBC"));

    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines.front()["event"], "scanning");
    EXPECT_EQ(lines.front()["connectedImage"], "Scanning");
    EXPECT_EQ(lines[1]["event"], "connected");
    const Json& last = lines.back();
    EXPECT_EQ(last["event"], "reply");
    EXPECT_EQ(last["forwardValue"], 7.0);
    EXPECT_EQ(last["forwardValueLabel"], "7.00 W");
    EXPECT_EQ(last["reverseValue"], 0.5);
    EXPECT_EQ(last["forwardMaxValue"], 14.0);
    EXPECT_EQ(last["forwardMidLabel"], "7.00 W");
    EXPECT_EQ(last["swrLabel"], "1.7");
    EXPECT_EQ(last["version"], "2.0b");
    EXPECT_EQ(last["ledDecayRate"], 1);
    EXPECT_EQ(last["rangeDropRate"], 1);
    EXPECT_EQ(last["isConnected"], true);
    EXPECT_EQ(last["connectedImage"], "Connected");
    EXPECT_EQ(last["serialPort"], port());
    EXPECT_EQ(settings()["kSerialPort"], port()) << "the port is stored at quit";
}

TEST_F(HeadlessEndToEndTest, ASilentMeterEndsDisconnectedWithNoPort) {
    startMeter({"--silent-after", "1"});
    const auto lines = run({"--port", port(), "--duration", "4.5"});
    ASSERT_FALSE(lines.empty());
    const Json& last = lines.back();
    EXPECT_EQ(last["event"], "disconnected");
    EXPECT_EQ(last["serialPort"], "");
    EXPECT_EQ(last["isConnected"], false);
    EXPECT_EQ(last["connectedImage"], "Disconnected");
    EXPECT_EQ(settings()["kSerialPort"], "");
}

TEST_F(HeadlessEndToEndTest, TheStoredPortIsProbedAtTheNextStart) {
    startMeter();
    run({"--port", port(), "--duration", "0.2"});
    const auto lines = run({"--duration", "0.2"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["event"], "connected");
    EXPECT_EQ(lines.front()["serialPort"], port());
    const std::string commands = commandsReceived();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 'X'), 2) << "one connection a run";
}

TEST_F(HeadlessEndToEndTest, QuitsCleanlyOnSigtermAndStoresThePort) {
    startMeter();
    auto control = startControl({"--port", port()});
    for (auto line = control->readLine(); line; line = control->readLine()) {
        if (Json::parse(*line)["event"] == "connected") break;
    }
    control->signal(SIGTERM);
    while (control->readLine()) {}
    EXPECT_EQ(control->wait(), 0);
    EXPECT_EQ(settings()["kSerialPort"], port());
}

TEST_F(HeadlessEndToEndTest, WritesTheLogFileInItsLineFormatAtLevelThree) {
    TemporaryHome::writeFile(home.settingsFile(), R"({"loggingLevel": 3})");
    startMeter();
    run({"--port", port(), "--duration", "0.3"});
    std::ifstream log(home.logFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 10u);
    const std::regex format(R"(-\[(BNSerialControl|BNResponseHandler|BNDisplayModel) [A-Za-z_]+:?\]:[0-9]+ - .*)");
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, format)) << line;
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex(
                           R"(-\[BNDisplayModel updateIntervalValue\]:[0-9]+ - set update interval to 0\.25)")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex(
                           R"(-\[BNSerialControl sendCommand:\]:[0-9]+ - sending V to )" + port())));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex(
                           R"(-\[BNResponseHandler parseResponse:\]:[0-9]+ - handling F0100;)")));
}

// The window, on the offscreen platform: closing it (which --duration does)
// quits through the same path.
TEST_F(HeadlessEndToEndTest, ClosingTheWindowQuitsAndStoresThePort) {
    startMeter();
    auto window = std::make_unique<ChildProcess>(
        std::vector<std::string>{BRINTLE_CONTROL_PATH, "--port", port(), "--duration", "0.5"},
        std::map<std::string, std::string>{{"HOME", home.root()},
                                           {"XDG_CONFIG_HOME", home.configHome()},
                                           {"XDG_STATE_HOME", home.stateHome()},
                                           {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(window->wait(), 0);
    EXPECT_EQ(settings()["kSerialPort"], port());
    EXPECT_THAT(commandsReceived(), testing::StartsWith("VX0BC"));
}

TEST_F(HeadlessEndToEndTest, TryingTheSimulatorLeavesTheRememberedPortAlone) {
    TemporaryHome::writeFile(home.settingsFile(), R"({"kSerialPort": "/dev/ttyUSB7"})");
    const auto lines = run({"--simulate", "--duration", "0.3"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["isConnected"], true);
    EXPECT_NE(lines.back()["serialPort"], "/dev/ttyUSB7");
    EXPECT_EQ(settings()["kSerialPort"], "/dev/ttyUSB7");
}

}  // namespace
