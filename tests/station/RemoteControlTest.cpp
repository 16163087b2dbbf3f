// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "handler/BNResponseHandler.h"
#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "sim/SimulatedMeter.h"
#include "station/BNRemoteControl.h"
#include "support/CapturedStderr.h"
#include "support/FixedPortList.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

namespace {

// The remote control with no serial link set up: commands go straight into handle(), and their
// effects are read back from the model, the defaults and the captured stderr.
class RemoteControlTest : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so the temporary home and the capture of
    // stderr are in place when the log file is closed and the defaults are set.
    RemoteControlTest() {
        BNCloseLogFile();
        defaults().setObject(1, "loggingLevel");
        defaults().setObject(false, "automaticRanging");
    }
    // Requests still queued on the run loop are dropped while the objects they may refer to are
    // alive.
    ~RemoteControlTest() override {
        driver.runLoop().cancelAllPerformRequests();
        BNCloseLogFile();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    // The model's values a command may change, as one line.
    std::string settings() const {
        // Five values come from the model and two from the defaults. Comparing the whole line
        // shows not only that a command changed its setting but also that it left the other six
        // alone.
        return "range " + std::to_string(model->currentRange()) + " led " + std::to_string(model->ledType()) + " serial " +
               std::to_string(model->serialType()) + " decay " + std::to_string(model->ledDecayRate()) + " drop " +
               std::to_string(model->rangeDropRate()) + " auto " + (defaults().boolForKey("automaticRanging") ? "on" : "off") +
               " index " + std::to_string(defaults().integerForKey("updateIntervalIndex"));
    }

    // The order counts: control is built from the model and the run loop, so it is declared after
    // both and destroyed before them.
    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    std::shared_ptr<BNDisplayModel> model = processModel();
    BNRemoteControl control{model, driver.runLoop(), platform::UserDefaults::standard()};
};

TEST_F(RemoteControlTest, ObeysValidCommandsAndRefusesTheRestWithTheWindowsLines) {
    struct Case {
        // Here settings is the whole line expected afterwards, and an empty logged means that
        // neither "refusing" nor "ignoring" may be said.
        std::string leaf, payload, settings, logged;
    };
    const std::string start = "range 0 led 0 serial 0 decay 0 drop 0 auto off index 2";
    // A number that parses but is out of range, such as 3 for range, is refused by the model; text
    // that is no usable number is ignored before that. 99999999999 counts as the latter, being
    // beyond a 32-bit integer. The byte 0xFF is not valid UTF-8, so the log shows the replacement
    // character, EF BF BD, instead.
    const Case cases[] = {
        {"range", "2", "range 2 led 0 serial 0 decay 0 drop 0 auto off index 2", ""},
        {"ledType", "1", "range 0 led 1 serial 0 decay 0 drop 0 auto off index 2", ""},
        {"serialType", "1", "range 0 led 0 serial 1 decay 0 drop 0 auto off index 2", ""},
        {"ledDecayRate", "2", "range 0 led 0 serial 0 decay 2 drop 0 auto off index 2", ""},
        {"rangeDropRate", "1", "range 0 led 0 serial 0 decay 0 drop 1 auto off index 2", ""},
        {"automaticRanging", "ON", "range 0 led 0 serial 0 decay 0 drop 0 auto on index 2", ""},
        {"updateIntervalIndex", "5", "range 0 led 0 serial 0 decay 0 drop 0 auto off index 5", ""},
        // The window's own refusals (the model says them, for both).
        {"range", "3", start, "refusing 3 for currentRange: it must lie between 0 and 2"},
        {"ledType", "-1", start, "refusing -1 for ledType: it must lie between 0 and 1"},
        {"updateIntervalIndex", "0", start, "refusing 0 for updateIntervalIndex: it must lie between 1 and 5"},
        {"updateIntervalIndex", "6", start, "refusing 6 for updateIntervalIndex: it must lie between 1 and 5"},
        {"range", "1.5", start, "ignoring remote range \"1.5\": it must be a whole number"},
        {"range", "", start, "ignoring remote range \"\": it must be a whole number"},
        {"serialType", "99999999999", start, "ignoring remote serialType \"99999999999\": it must be a whole number"},
        {"automaticRanging", "maybe", start, "ignoring remote automaticRanging \"maybe\": it must be ON or OFF"},
        {"loggingLevel", "3", start, "ignoring the remote command \"set/loggingLevel\": there is no such setting"},
        {"kSerialPort", "/dev/ttyS0", start, "ignoring the remote command \"set/kSerialPort\": there is no such setting"},
        {"range/\xFF", "1", start, "\"set/range/\xEF\xBF\xBD\": there is no such setting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf + " " + c.payload);
        driver.advance(1.0);  // a poll cycle later: each case is obeyed at once
        defaults().setObject(false, "automaticRanging");
        defaults().setObject(2, "updateIntervalIndex");
        // The setters share one signature, which lets them stand in one list of member pointers.
        // The model is dereferenced first because shared_ptr has no ->* operator.
        for (auto setter : {&BNDisplayModel::setCurrentRange, &BNDisplayModel::setLedType, &BNDisplayModel::setSerialType,
                            &BNDisplayModel::setLedDecayRate, &BNDisplayModel::setRangeDropRate}) {
            ((*model).*setter)(0);
        }
        // Taken after the reset and just before the command, so that neither the setters' own
        // lines nor a refusal from an earlier case is counted against this one.
        const std::size_t logged = log.text().size();
        control.handle(c.leaf, c.payload);
        EXPECT_EQ(settings(), c.settings);
        const std::string said = log.text().substr(logged);
        if (c.logged.empty()) {
            EXPECT_THAT(said, testing::Not(testing::HasSubstr("refusing")));
            EXPECT_THAT(said, testing::Not(testing::HasSubstr("ignoring")));
        } else {
            EXPECT_THAT(said, testing::HasSubstr(c.logged));
        }
    }
}

// The remote control on a real link to a simulated meter, with the
// response handler, so the model holds what the meter reports.
class RemoteControlOnMeterTest : public RemoteControlTest {
protected:
    // The base constructor has just turned automatic ranging off; it is turned on here before the
    // scan. The handler, link and model are joined first, so that the meter's replies reach the
    // model, and the tests can expect a connected model as soon as the run loop is idle.
    RemoteControlOnMeterTest() {
        defaults().setObject(true, "automaticRanging");
        handler.setDisplayModel(model);
        handler.setSerialControl(link);
        model->setSerialControl(link);
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
    }
    // Runs before the base destructor: queued requests go first, then this fixture's hold on the
    // link, while the simulated meter still exists.
    ~RemoteControlOnMeterTest() override {
        driver.runLoop().cancelAllPerformRequests();
        link.reset();
    }
    // The commands the meter received after the first `count`, without the polls.
    std::string settingsCommandsSince(std::size_t count) const {
        // The transcript has one character for each command, and the letters listed here are taken
        // out wherever they stand: "FRMF" becomes "M". A new polling command has to be added to
        // the list, or it would count as a setting.
        std::string commands = meter.transcriptSince(count);
        std::erase_if(commands, [](char c) { return std::string_view("FRBCX0V").find(c) != std::string_view::npos; });
        return commands;
    }

    // Each member needs the one before it: the port list takes the meter's port path, and the link
    // takes the port list.
    sim::SimulatedMeter meter;
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>(std::vector<std::string>{meter.portPath()});
    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(processLinkServices(), ports);
    BNResponseHandler handler{platform::NotificationCenter::defaultCenter()};
};

TEST_F(RemoteControlOnMeterTest, AValueTheMeterAlreadyHasSendsNothing) {
    ASSERT_TRUE(model->isConnected());
    // The model must already hold what the meter reported; otherwise the command would be compared
    // with a value that is not the meter's.
    ASSERT_EQ(model->ledType(), meter.ledType());
    const std::size_t before = meter.commandCount();
    const std::string same = std::to_string(meter.ledType());
    for (const auto& [leaf, payload] : std::vector<std::pair<std::string, std::string>>{
             {"ledType", same}, {"serialType", std::to_string(meter.serialType())},
             {"ledDecayRate", std::to_string(meter.ledDecayRate())}, {"automaticRanging", "ON"},
             {"updateIntervalIndex", "1"}}) {
        control.handle(leaf, payload);
        // A second for each command gives one that was put off to a later cycle time to be sent,
        // and so to be seen in the transcript.
        driver.advance(1.0);
    }
    EXPECT_EQ(settingsCommandsSince(before), "") << "\"M\" or \"N\" would flip the meter's setting";
    EXPECT_EQ(meter.ledType(), std::stoi(same));
    EXPECT_EQ(meter.flashWrites(), 0);
}

// 2,000 alternating commands over 2 s: each setting changes at most once a
// cycle, the flash is written at most once every 10 s and after the last
// change, and polling keeps its cadence.
TEST_F(RemoteControlOnMeterTest, AFloodIsCoalescedAndNeitherWearsTheFlashNorStopsPolling) {
    ASSERT_TRUE(model->isConnected());
    // The flood ends on led type 1 and decay rate 2, so starting from 0 and 1 means that both
    // final values really have to be sent.
    ASSERT_EQ(meter.ledType(), 0);
    ASSERT_EQ(meter.ledDecayRate(), 1);
    defaults().setObject(2, "loggingLevel");
    const std::size_t before = meter.commandCount();
    // At the last step i is 1999: 1999 % 2 is 1 and 2000 % 3 is 2. The 2,000 steps of 1 ms make 2
    // s, or eight polling cycles of 0.25 s.
    for (int i = 0; i < 2000; ++i) {
        control.handle("ledType", std::to_string(i % 2));              // the last says 1
        control.handle("ledDecayRate", std::to_string((i + 1) % 3));  // the last says 2
        driver.advance(0.001);
    }
    // Taken before the long wait, so that the polls counted below are those of the flood alone.
    const std::string duringFlood = meter.transcriptSince(before);
    // Long enough for a flash write held back by the 10 s limit to be made.
    driver.advance(30.0);
    const std::string sent = meter.transcriptSince(before);

    EXPECT_EQ(model->ledType(), 1);
    EXPECT_EQ(meter.ledType(), 1) << "the meter and the model disagree";
    EXPECT_EQ(model->ledDecayRate(), 2);
    EXPECT_EQ(meter.ledDecayRate(), 2);
    const auto count = [&](char c) { return std::count(sent.begin(), sent.end(), c); };
    // Eight cycles fit into the 2 s, and one more change may follow at the edge, which makes nine.
    // Each M flips the setting, so an odd number is needed to get from 0 to 1.
    EXPECT_LE(count('M'), 9) << "at most one a 0.25 s cycle during 2 s";
    EXPECT_LE(meter.flashWrites(), 2) << "one write at once, the next 10 s later";
    // find_last_of looks for any one of the characters, so the last W is compared with the last
    // setting command of either kind.
    EXPECT_GT(sent.find_last_of('W'), sent.find_last_of("M456")) << "the last change never reached the flash";
    EXPECT_GE(std::count(duringFlood.begin(), duringFlood.end(), 'F'), 7) << "polling stopped during the flood";
    EXPECT_THAT(log.text(), testing::HasSubstr("it is written at most once every 10 seconds"));
    EXPECT_THAT(log.text(), testing::HasSubstr("remote ledType: obeying the last of"));
}

// The window and remote control choose through the model's one door; a
// hand-edited settings file is checked by the same rule when it is read.
TEST_F(RemoteControlOnMeterTest, EverySourceOfAnIntervalIsCheckedAgainstTheTable) {
    enum class Source { window, remote, settingsFile };
    const auto periodOfPolling = [&] {
        // From one poll to the next, in steps of 10 ms.
        const auto nextPollAfter = [&] {
            const auto before = std::count(meter.transcriptText().begin(), meter.transcriptText().end(), 'F');
            double waited = 0.0;
            // The limit of 2 s is well above the longest interval, 0.7 s, so if polling stops the
            // result is a wrong period and not an endless loop.
            while (std::count(meter.transcriptText().begin(), meter.transcriptText().end(), 'F') == before && waited < 2.0) {
                driver.advance(0.01);
                waited += 0.01;
            }
            return waited;
        };
        // The first wait starts somewhere between two polls and only brings the clock to one; the
        // second then measures a whole period.
        nextPollAfter();
        return nextPollAfter();
    };
    const std::vector<double> table{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    // Index 5 is refused with three entries and accepted with five or seven, so a limit fixed in
    // the code instead of taken from the table would show.
    for (const std::size_t length : {3u, 5u, 7u}) {
        defaults().setObject(nlohmann::json(std::vector<double>(table.begin(), table.begin() + length)),
                             "updateIndexIntervals");
        for (const Source source : {Source::window, Source::remote, Source::settingsFile}) {
            for (const std::int64_t index : {-1, 0, 1, 3, 5, 6, 7, 8}) {
                SCOPED_TRACE("table of " + std::to_string(length) + ", index " + std::to_string(index) + ", source " +
                             std::to_string(static_cast<int>(source)));
                // Index 2 exists in all three tables, so each case starts from a valid 0.2 s. The
                // second that follows is longer than any interval in the table, which lets this
                // one take effect first.
                defaults().setObject(2, "updateIntervalIndex");  // 0.2 s
                driver.advance(1.0);
                const bool valid = index >= 1 && index <= static_cast<std::int64_t>(length);
                switch (source) {
                    case Source::window: EXPECT_EQ(model->setUpdateIntervalIndex(index), valid); break;
                    case Source::remote: control.handle("updateIntervalIndex", std::to_string(index)); break;
                    // Written past the model, as a hand-edited file would be, so the check can
                    // only happen when the value is read.
                    case Source::settingsFile: defaults().setObject(index, "updateIntervalIndex"); break;
                }
                // Indexes count from 1: index 3 is table[2], 0.3 s. With a refused index 0.2 s
                // stays in force, even where the settings file now holds the bad number.
                const double expected = valid ? table[static_cast<std::size_t>(index - 1)] : 0.2;
                EXPECT_FLOAT_EQ(model->updateInterval(), static_cast<float>(expected));
                // The wait is measured in steps of 10 ms, so the tolerance is one and a half
                // steps.
                EXPECT_NEAR(periodOfPolling(), expected, 0.015);
                // For the settings file the test itself stored the number, so there is no refusal
                // to look for in the defaults.
                if (source != Source::settingsFile) {
                    EXPECT_EQ(defaults().integerForKey("updateIntervalIndex"), valid ? index : 2) << "refused, yet stored";
                }
            }
        }
    }
}

}  // namespace
