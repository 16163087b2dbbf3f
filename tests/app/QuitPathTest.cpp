// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "app/BNObjectGraph.h"
#include "log/BNLog.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "support/CapturedStderr.h"
#include "support/FixedPortList.h"
#include "support/TemporaryHome.h"

namespace {

// Both front ends quit through the graph: what the settings store still
// holds back for its second reaches the file there, while the log can
// still say why it could not, and not only when the process ends.
TEST(QuitPathTest, QuittingWritesTheSettingsStillWaitingForTheirSecond) {
    TemporaryHome home;
    CapturedStderr quiet;
    platform::VirtualClockDriver driver;
    BNObjectGraph graph({.ports = std::make_shared<FixedPortList>(), .remembersPort = false});
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(true, "windowCompact");
    defaults.setObject(false, "windowCompact");  // within the second
    graph.quit();
    const auto stored = nlohmann::json::parse(TemporaryHome::readFile(home.settingsFile()), nullptr, false);
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored.value("windowCompact", true), false);
    BNCloseLogFile();
}

}  // namespace
