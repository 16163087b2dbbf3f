// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "ModelTestFixture.h"
#include "link/BNSerialControl.h"
#include "platform/PlatformDiagnostics.h"
#include "sim/SimulatedMeter.h"
#include "support/FixedPortList.h"
#include "support/ProcessWide.h"

namespace {

// A settings file edited by hand, read by the model, the link and the log
// on a simulated meter: every value leads to sound behaviour, and one that
// cannot be used reads as absent, with one level-1 line naming it.
struct HandEditedCase {
    const char* key;
    const char* storedJson;  // as written in the file
    double pollSeconds;      // the interval the meter is then polled at
    bool saysSo;             // a level-1 line names the key
};

class HandEditedSettingsTest : public ModelTestFixture, public ::testing::WithParamInterface<HandEditedCase> {};

TEST_P(HandEditedSettingsTest, LeadsToSoundBehaviour) {
    const HandEditedCase& c = GetParam();
    BNLogInstallPlatformDiagnostics();
    TemporaryHome::writeFile(home.settingsFile(), std::string("{\"loggingLevel\": 1, \"") + c.key + "\": " + c.storedJson + "}");
    platform::UserDefaults::resetStandard();

    sim::SimulatedMeter meter;
    auto ports = std::make_shared<FixedPortList>(std::vector<std::string>{meter.portPath()});
    createModel();
    auto link = BNSerialControl::create(processLinkServices(), ports);
    model->setSerialControl(link);
    link->scanAllSerialPorts(nullptr);
    driver.runUntilIdle();
    ASSERT_TRUE(model->isConnected());
    model->setLedType(BNMeasurePeak);  // reads "writeSettingsToFlash"

    const auto polls = [&] {
        const std::string sent = meter.transcriptText();
        return std::count(sent.begin(), sent.end(), 'F');
    };
    const auto before = polls();
    driver.advance(10.0);
    EXPECT_NEAR(static_cast<double>(polls() - before), 10.0 / c.pollSeconds, 1.0) << "polls in 10 s";
    EXPECT_TRUE(model->isConnected());
    const auto namesKey = testing::HasSubstr(std::string("\"") + c.key + "\"");
    if (c.saysSo) {
        EXPECT_THAT(log.text(), namesKey);
    } else {
        EXPECT_THAT(log.text(), testing::Not(namesKey));
    }
    driver.runLoop().cancelAllPerformRequests();
    link.reset();
    platform::PlatformDiagnostics::setHandler(nullptr);
}

// The default table polls at 0.25 s (its first entry, chosen by index 1).
INSTANTIATE_TEST_SUITE_P(
    EveryKeyTheApplicationReads, HandEditedSettingsTest,
    testing::Values(HandEditedCase{"updateInterval", "null", 0.25, false},
                    HandEditedCase{"updateInterval", "2", 2.0, false},
                    HandEditedCase{"updateInterval", "1e-30", 0.25, true},  // a float of 0: a flood
                    HandEditedCase{"updateInterval", "0.001", 0.25, true},
                    HandEditedCase{"updateInterval", "1e39", 0.25, true},   // a float of infinity: no polling
                    HandEditedCase{"updateInterval", "86400", 0.25, true},
                    HandEditedCase{"updateInterval", "\"fast\"", 0.25, true},
                    HandEditedCase{"updateInterval", "-3", 0.25, true},
                    HandEditedCase{"updateIndexIntervals", "null", 0.25, false},
                    HandEditedCase{"updateIndexIntervals", "[1e-9, 1, 2]", 0.25, true},
                    HandEditedCase{"updateIndexIntervals", "[1e300]", 0.25, true},
                    HandEditedCase{"updateIndexIntervals", "[\"a\", {}]", 0.25, true},
                    HandEditedCase{"updateIndexIntervals", "{\"a\": 1}", 0.25, true},
                    HandEditedCase{"updateIndexIntervals", "[1, 2]", 1.0, false},
                    HandEditedCase{"updateIntervalIndex", "null", 0.25, false},
                    HandEditedCase{"updateIntervalIndex", "99999999999999999999999", 0.25, true},
                    HandEditedCase{"updateIntervalIndex", "-9223372036854775808", 0.25, true},
                    HandEditedCase{"updateIntervalIndex", "[2]", 0.25, true},
                    HandEditedCase{"updateIntervalIndex", "3", 1.0, false},
                    HandEditedCase{"automaticRanging", "[true]", 0.25, true},
                    HandEditedCase{"automaticRanging", "null", 0.25, false},
                    HandEditedCase{"writeSettingsToFlash", "{\"on\": 1}", 0.25, true},
                    HandEditedCase{"kSerialPort", "42", 0.25, true},
                    HandEditedCase{"kSerialPort", "null", 0.25, false}),
    [](const testing::TestParamInfo<HandEditedCase>& param) { return std::to_string(param.index) + "_" + param.param.key; });

// The log's own key: a list reads as absent (0), so level-0 lines still show;
// a negative level silences the log, as asked.
using LoggingLevelSettingTest = ModelTestFixture;

TEST_F(LoggingLevelSettingTest, AnUnusableLoggingLevelReadsAsAbsent) {
    struct Case {
        const char* stored;
        bool levelZeroShows;
        bool levelOneShows;
    };
    int line = 0;  // a line of its own each time: a line said again within a minute is only counted
    for (const Case& c : {Case{"[3]", true, false}, Case{"{}", true, false}, Case{"null", true, false},
                          Case{"-1", false, false}, Case{"1e30", true, true}, Case{"\"1\"", true, true}}) {
        TemporaryHome::writeFile(home.settingsFile(), std::string("{\"loggingLevel\": ") + c.stored + "}");
        platform::UserDefaults::resetStandard();
        const std::string before = log.text();
        ++line;
        BNLogReport(0, "-[Test zero]", line, "zero\n");
        BNLogReport(1, "-[Test one]", line, "one\n");
        const std::string said = log.text().substr(before.size());
        EXPECT_EQ(said.find("zero") != std::string::npos, c.levelZeroShows) << c.stored;
        EXPECT_EQ(said.find("- one") != std::string::npos, c.levelOneShows) << c.stored;
    }
}

}  // namespace
