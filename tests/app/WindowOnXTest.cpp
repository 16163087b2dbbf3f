#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "support/TemporaryHome.h"

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// The window on a real X server (Xvfb), where Qt runs threads of its own
// that offscreen does not: a termination signal must still close it through
// the quit path, so that the port is stored.
TEST(WindowOnXTest, EachTerminationSignalQuitsThroughTheQuitPath) {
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
        ChildProcess window({BRINTLE_CONTROL_PATH, "--port", port},
                            {{"HOME", home.root()},
                             {"XDG_CONFIG_HOME", home.configHome()},
                             {"XDG_STATE_HOME", home.stateHome()},
                             {"XDG_RUNTIME_DIR", home.root()},
                             {"DISPLAY", ":" + *displayNumber},
                             {"WAYLAND_DISPLAY", ""},
                             {"QT_QPA_PLATFORM", ""}});
        // Connected once the first poll ("X") arrives.
        for (auto command = meter.readLine(); command && *command != "X"; command = meter.readLine()) {}
        window.signal(signal);
        EXPECT_EQ(window.wait(), 0);
        const auto settings = nlohmann::json::parse(TemporaryHome::readFile(home.settingsFile()));
        EXPECT_EQ(settings.value("kSerialPort", ""), port);
    }
}

}  // namespace
