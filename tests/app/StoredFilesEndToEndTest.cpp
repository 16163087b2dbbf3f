#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

using Json = nlohmann::json;

namespace {

// The files a headless run keeps (settings, log, recording), met as a user
// meets them: brintle-control and brintle-meter-sim, each a process of its
// own, in a temporary home.
class StoredFilesEndToEndTest : public ::testing::Test {
protected:
    void startMeter(const std::string& link) {
        meter = std::make_unique<ChildProcess>(std::vector<std::string>{BRINTLE_METER_SIM_PATH, "--link", link});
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
    // Lets the run go to its end; its exit status.
    static int finish(ChildProcess& control) {
        while (control.readLine()) {}
        return control.wait();
    }
    std::filesystem::path stderrFile() const { return home.root() / "stderr.txt"; }

    TemporaryHome home;
    std::unique_ptr<ChildProcess> meter;
};

// A port name with a byte that is not UTF-8 cannot be remembered; quitting
// says so instead of aborting.
TEST_F(StoredFilesEndToEndTest, APortNameThatIsNotUtf8IsNotRememberedAndTheRunEndsNormally) {
    TemporaryHome::writeFile(home.settingsFile(), R"({"kSerialPort": "/dev/ttyUSB7", "loggingLevel": 0})");
    const std::string port = (home.root() / "meter\xff").string();
    startMeter(port);
    auto control = startControl({"--port", port, "--duration", "1"});
    EXPECT_EQ(finish(*control), 0) << "a meter answered, and the quit went through";
    EXPECT_THAT(TemporaryHome::readFile(stderrFile()),
                testing::HasSubstr("\"kSerialPort\" was not set to \"" + (home.root() / "meter\xEF\xBF\xBD").string() +
                                   "\": a text that is not UTF-8 cannot be saved"));
    EXPECT_EQ(Json::parse(TemporaryHome::readFile(home.settingsFile())),
              (Json{{"kSerialPort", "/dev/ttyUSB7"}, {"loggingLevel", 0}}));
}

}  // namespace
