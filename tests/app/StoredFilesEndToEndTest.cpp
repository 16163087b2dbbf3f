// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

using Json = nlohmann::json;

namespace {

// The files a headless run keeps (log, recording), met as a user meets them:
// brintle-control and brintle-meter-sim, each a process of its own, in a
// temporary home.
class StoredFilesEndToEndTest : public ::testing::Test {
protected:
    void startMeter() {
        meter = std::make_unique<ChildProcess>(std::vector<std::string>{BRINTLE_METER_SIM_PATH, "--link", port()});
        ASSERT_TRUE(meter->readLine().has_value()) << "the simulator printed no terminal path";
    }
    std::unique_ptr<ChildProcess> startControl(std::vector<std::string> options) {
        std::vector<std::string> arguments{BRINTLE_CONTROL_PATH, "--headless"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return std::make_unique<ChildProcess>(arguments,
                                              std::map<std::string, std::string>{{"HOME", home.root()},
                                                                                 {"XDG_CONFIG_HOME", home.configHome()},
                                                                                 {"XDG_STATE_HOME", home.stateHome()},
                                                                                 {"LC_ALL", "C.UTF-8"}},
                                              stderrFile().string());
    }
    // Reads the run's lines until one of `event` has come.
    static void readUntil(ChildProcess& control, const std::string& event) {
        for (auto line = control.readLine(); line; line = control.readLine()) {
            if (Json::parse(*line)["event"] == event) return;
        }
        ADD_FAILURE() << "no " << event << " line";
    }
    std::string port() const { return (home.root() / "meter").string(); }
    std::filesystem::path stderrFile() const { return home.root() / "stderr.txt"; }

    TemporaryHome home;
    std::unique_ptr<ChildProcess> meter;
};

// Lines wait in a buffer, but not until the end of the run: a run killed
// (SIGKILL, a power cut) keeps what it logged up to its last wait.
TEST_F(StoredFilesEndToEndTest, ARunKilledMidwayKeepsItsLogLines) {
    TemporaryHome::writeFile(home.settingsFile(), R"({"loggingLevel": 2})");
    startMeter();
    auto control = startControl({"--port", port()});
    readUntil(*control, "connected");
    readUntil(*control, "reply");
    control->signal(SIGKILL);
    EXPECT_EQ(control->wait(), 128 + SIGKILL);
    EXPECT_THAT(TemporaryHome::readFile(home.logFile()), testing::HasSubstr("opening port " + port() + "\n"));
}

}  // namespace
