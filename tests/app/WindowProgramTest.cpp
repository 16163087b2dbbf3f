// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

std::map<std::string, std::string> environmentIn(const TemporaryHome& home) {
    return {{"HOME", home.root()},
            {"XDG_CONFIG_HOME", home.configHome()},
            {"XDG_STATE_HOME", home.stateHome()},
            {"XDG_RUNTIME_DIR", home.root()},
            {"WAYLAND_DISPLAY", ""}};
}

// brintle-control hands the window to the window program; on the offscreen
// platform, closing it (which --duration does) quits through the quit path.
TEST(WindowProgramTest, ClosingTheWindowQuitsAndStoresThePort) {
    TemporaryHome home;
    const std::string port = (home.root() / "meter").string();
    ChildProcess meter({BRINTLE_METER_SIM_PATH, "--link", port, "--transcript", "/dev/stdout"});
    ASSERT_TRUE(meter.readLine().has_value());
    auto environment = environmentIn(home);
    environment["QT_QPA_PLATFORM"] = "offscreen";
    ChildProcess window({BRINTLE_CONTROL_PATH, "--port", port, "--duration", "0.5"}, environment);
    EXPECT_EQ(window.wait(), 0);
    const auto settings = nlohmann::json::parse(TemporaryHome::readFile(home.settingsFile()));
    EXPECT_EQ(settings.value("kSerialPort", ""), port);
    std::string commands;
    while (commands.size() < 5) {
        const auto command = meter.readLine();
        ASSERT_TRUE(command.has_value()) << "the meter heard only " << commands;
        commands += *command;
    }
    EXPECT_EQ(commands, "VX0BC");
}

// The window on a real X server (Xvfb), where Qt runs threads of its own
// that offscreen does not: a termination signal must still close it through
// the quit path, so that the port is stored.
TEST(WindowProgramTest, EachTerminationSignalQuitsThroughTheQuitPathOnX) {
    if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb; scripts/setup.sh installs it)";
    TemporaryHome home;
    ChildProcess xserver({kXvfb, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    const auto displayNumber = xserver.readLine();
    ASSERT_TRUE(displayNumber.has_value()) << "Xvfb did not start";

    const std::string port = (home.root() / "meter").string();
    // The transcript goes to the simulator's stdout, so the test sees each command arrive.
    ChildProcess meter({BRINTLE_METER_SIM_PATH, "--link", port, "--transcript", "/dev/stdout"});
    ASSERT_TRUE(meter.readLine().has_value());

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        TemporaryHome::writeFile(home.settingsFile(), "{}");
        auto environment = environmentIn(home);
        environment["DISPLAY"] = ":" + *displayNumber;
        environment["QT_QPA_PLATFORM"] = "";
        ChildProcess window({BRINTLE_CONTROL_PATH, "--port", port}, environment);
        // Connected once the first poll ("X") arrives.
        for (auto command = meter.readLine(); command && *command != "X"; command = meter.readLine()) {}
        window.signal(signal);
        EXPECT_EQ(window.wait(), 0);
        const auto settings = nlohmann::json::parse(TemporaryHome::readFile(home.settingsFile()));
        EXPECT_EQ(settings.value("kSerialPort", ""), port);
    }
}

// The meter's program ends and starts again on the same link, with no udev
// to tell of it: the window finds it there again and polls it as before.
TEST(WindowProgramTest, AMeterWhosePortVanishedIsFoundAgainWhenItIsBackWithoutUdev) {
    TemporaryHome home;
    const std::string port = (home.root() / "meter").string();
    const auto startMeter = [&port] {
        auto meter = std::make_unique<ChildProcess>(
            std::vector<std::string>{BRINTLE_METER_SIM_PATH, "--link", port, "--transcript", "/dev/stdout"});
        EXPECT_TRUE(meter->readLine().has_value());
        return meter;
    };
    // Connected once the first poll ("X") arrives.
    const auto connected = [](ChildProcess& meter) {
        for (auto command = meter.readLine(); command; command = meter.readLine()) {
            if (*command == "X") return true;
        }
        return false;
    };
    auto meter = startMeter();
    auto environment = environmentIn(home);
    environment["QT_QPA_PLATFORM"] = "offscreen";
    ChildProcess window({BRINTLE_CONTROL_PATH, "--port", port}, environment);
    ASSERT_TRUE(connected(*meter));
    meter->signal(SIGKILL);
    meter->wait();
    meter = startMeter();
    EXPECT_TRUE(connected(*meter)) << "the window did not find the meter again";
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(), 0);
}

// An X server that refuses the connection (no authorisation: a cookie that
// is not ours) ends the start with one line and 1, not with Qt's abort.
TEST(WindowProgramTest, AnXServerThatRefusesTheConnectionIsOneLineAndExitOne) {
    if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb; scripts/setup.sh installs it)";
    TemporaryHome home;
    // Xvfb lets in only who shows its cookie (one entry for any display, in
    // the Xauthority format); the program is given an authority file without it.
    const std::string cookies = (home.root() / "cookies").string();
    const std::string name = "MIT-MAGIC-COOKIE-1";
    std::string entry{'\xff', '\xff', 0, 0, 0, 0, 0, static_cast<char>(name.size())};
    entry += name + std::string{0, 16} + "0123456789abcdef";
    TemporaryHome::writeFile(cookies, entry);
    const std::string noCookies = (home.root() / "no-cookies").string();
    ChildProcess xserver({kXvfb, "-displayfd", "1", "-nolisten", "tcp", "-auth", cookies, "-screen", "0", "640x480x24"});
    const auto displayNumber = xserver.readLine();
    ASSERT_TRUE(displayNumber.has_value()) << "Xvfb did not start";
    auto environment = environmentIn(home);
    environment["DISPLAY"] = ":" + *displayNumber;
    environment["XAUTHORITY"] = noCookies;
    environment["QT_QPA_PLATFORM"] = "";
    const std::string errors = (home.root() / "stderr").string();
    ChildProcess window({BRINTLE_CONTROL_PATH, "--duration", "1"}, environment, errors);
    EXPECT_EQ(window.wait(), 1);
    EXPECT_EQ(TemporaryHome::readFile(errors),
              "brintle-control: cannot open the window: the X server on DISPLAY=:" + *displayNumber +
                  " refused the connection (not authorised: is XAUTHORITY right?); run with --headless, or from a "
                  "session on that display\n");
}

// The window's lines reach the log file while it runs: a window killed
// (SIGKILL, a power cut) keeps what it logged up to Qt's last wait.
TEST(WindowProgramTest, AWindowKilledMidwayKeepsItsLogLines) {
    TemporaryHome home;
    TemporaryHome::writeFile(home.settingsFile(), R"({"loggingLevel": 2})");
    const std::string port = (home.root() / "meter").string();
    ChildProcess meter({BRINTLE_METER_SIM_PATH, "--link", port, "--transcript", "/dev/stdout"});
    ASSERT_TRUE(meter.readLine().has_value());
    auto environment = environmentIn(home);
    environment["QT_QPA_PLATFORM"] = "offscreen";
    ChildProcess window({BRINTLE_CONTROL_PATH, "--port", port}, environment);
    // Connected once the first poll ("X") arrives.
    for (auto command = meter.readLine(); command && *command != "X"; command = meter.readLine()) {}
    window.signal(SIGKILL);
    EXPECT_EQ(window.wait(), 128 + SIGKILL);
    EXPECT_THAT(TemporaryHome::readFile(home.logFile()), testing::HasSubstr("opening port " + port + "\n"));
}

// --record works in the window as it does headless.
TEST(WindowProgramTest, RecordsToTheFileNamedOnTheCommandLine) {
    TemporaryHome home;
    const std::string port = (home.root() / "meter").string();
    const auto csv = home.root() / "station.csv";
    ChildProcess meter({BRINTLE_METER_SIM_PATH, "--link", port});
    ASSERT_TRUE(meter.readLine().has_value());
    auto environment = environmentIn(home);
    environment["QT_QPA_PLATFORM"] = "offscreen";
    ChildProcess window({BRINTLE_CONTROL_PATH, "--port", port, "--record", csv.string(), "--duration", "1"}, environment);
    EXPECT_EQ(window.wait(), 0);
    const std::string text = TemporaryHome::readFile(csv);
    EXPECT_THAT(text, testing::StartsWith("time,forward_w,reverse_w,swr,peak_forward_w,range_w,alarm,connected,reversed,frequency_hz,band,transmitting\r\n"));
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

}  // namespace
