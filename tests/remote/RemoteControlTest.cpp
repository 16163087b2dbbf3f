#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "remote/BNRemoteControl.h"
#include "support/CapturedStderr.h"
#include "support/TemporaryHome.h"

namespace {

class RemoteControlTest : public ::testing::Test {
protected:
    RemoteControlTest() {
        BNCloseLogFile();
        defaults().setObject(1, "loggingLevel");
        defaults().setObject(false, "automaticRanging");
    }
    ~RemoteControlTest() override {
        driver.runLoop().cancelAllPerformRequests();
        BNCloseLogFile();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    // The model's values a command may change, as one line.
    std::string settings() const {
        return "range " + std::to_string(model->currentRange()) + " led " + std::to_string(model->ledType()) + " serial " +
               std::to_string(model->serialType()) + " decay " + std::to_string(model->ledDecayRate()) + " drop " +
               std::to_string(model->rangeDropRate()) + " auto " + (defaults().boolForKey("automaticRanging") ? "on" : "off") +
               " index " + std::to_string(defaults().integerForKey("updateIntervalIndex"));
    }

    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    std::shared_ptr<BNDisplayModel> model = BNDisplayModel::create();
    BNRemoteControl control{model};
};

TEST_F(RemoteControlTest, ObeysValidCommandsAndRefusesTheRestWithTheWindowsLines) {
    struct Case {
        std::string leaf, payload, settings, logged;
    };
    const std::string start = "range 0 led 0 serial 0 decay 0 drop 0 auto off index 2";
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
        defaults().setObject(false, "automaticRanging");
        defaults().setObject(2, "updateIntervalIndex");
        for (auto setter : {&BNDisplayModel::setCurrentRange, &BNDisplayModel::setLedType, &BNDisplayModel::setSerialType,
                            &BNDisplayModel::setLedDecayRate, &BNDisplayModel::setRangeDropRate}) {
            ((*model).*setter)(0);
        }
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

}  // namespace
