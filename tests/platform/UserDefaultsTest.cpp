#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PlatformDiagnostics.h"
#include "platform/UserDefaults.h"
#include "support/TemporaryHome.h"

using platform::PlatformDiagnostics;
using platform::UserDefaults;
using Json = nlohmann::json;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformDiagnostics::setHandler([this](int, const char* label, int, const std::string& message) {
            reports.push_back(std::string(label) + " " + message);
        });
    }
    void TearDown() override { PlatformDiagnostics::setHandler(nullptr); }

    TemporaryHome home;
    std::vector<std::string> reports;
};

TEST_F(UserDefaultsTest, TheStandardStoreLivesInTheXdgConfigFolder) {
    EXPECT_EQ(UserDefaults::standardPath(), home.settingsFile());
    EXPECT_EQ(UserDefaults::standard().file(), home.settingsFile());
}

TEST_F(UserDefaultsTest, AbsentKeysReadAsNothingFalseAndZero) {
    const auto& defaults = UserDefaults::standard();
    EXPECT_FALSE(defaults.objectForKey("kSerialPort").has_value());
    EXPECT_FALSE(defaults.boolForKey("automaticRanging"));
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 0);
    EXPECT_EQ(defaults.floatForKey("updateInterval"), 0.0f);
    EXPECT_EQ(defaults.doubleForKey("updateInterval"), 0.0);
}

TEST_F(UserDefaultsTest, StoredValuesSurviveIntoANewStoreAndDefaultsAreNotStored) {
    {
        UserDefaults first(home.settingsFile());
        first.registerDefaults(Json{{"automaticRanging", true}, {"updateIntervalIndex", 1}});
        first.setObject("/dev/ttyUSB0", "kSerialPort");
        first.setObject(3, "loggingLevel");
        first.setObject(false, "automaticRanging");
    }
    UserDefaults second(home.settingsFile());
    EXPECT_EQ(second.stringForKey("kSerialPort"), "/dev/ttyUSB0");
    EXPECT_EQ(second.integerForKey("loggingLevel"), 3);
    EXPECT_FALSE(second.boolForKey("automaticRanging"));
    EXPECT_FALSE(second.objectForKey("updateIntervalIndex").has_value()) << "a registered default was stored";

    const Json onDisk = Json::parse(TemporaryHome::readFile(home.settingsFile()));
    EXPECT_EQ(onDisk, (Json{{"kSerialPort", "/dev/ttyUSB0"}, {"loggingLevel", 3}, {"automaticRanging", false}}));
}

TEST_F(UserDefaultsTest, AStoredValueTakesPrecedenceOverTheRegisteredOne) {
    UserDefaults defaults(home.settingsFile());
    defaults.registerDefaults(Json{{"updateIndexIntervals", {0.25, 0.5, 1, 2, 5}}, {"writeSettingsToFlash", true}});
    EXPECT_TRUE(defaults.boolForKey("writeSettingsToFlash"));
    defaults.setObject(false, "writeSettingsToFlash");
    EXPECT_FALSE(defaults.boolForKey("writeSettingsToFlash"));
    defaults.removeObjectForKey("writeSettingsToFlash");
    EXPECT_TRUE(defaults.boolForKey("writeSettingsToFlash"));
    EXPECT_EQ(defaults.objectForKey("updateIndexIntervals")->size(), 5u);
}

TEST_F(UserDefaultsTest, TypedReadsConvertLikeTheirNames) {
    struct Case {
        Json value;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
    };
    const Case cases[] = {
        {true, true, 1, 1.0},        {false, false, 0, 0.0},     {3, true, 3, 3.0},
        {-1, true, -1, -1.0},        {2.75, true, 2, 2.75},      {0.1f, true, 0, static_cast<double>(0.1f)},
        {"5", true, 5, 5.0},         {"YES", true, 0, 0.0},      {"0.25", false, 0, 0.25},
        {Json::array(), false, 0, 0.0},
    };
    UserDefaults defaults(home.settingsFile());
    for (const auto& c : cases) {
        defaults.setObject(c.value, "key");
        EXPECT_EQ(defaults.boolForKey("key"), c.asBool) << c.value;
        EXPECT_EQ(defaults.integerForKey("key"), c.asInteger) << c.value;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("key"), c.asDouble) << c.value;
    }
}

TEST_F(UserDefaultsTest, ObserversHearEveryChangeOfTheirKeyAtOnce) {
    UserDefaults defaults(home.settingsFile());
    std::vector<std::int64_t> seen;
    int observer = 0;
    defaults.addObserver(&observer, "updateIntervalIndex", [&](const std::string& key) {
        seen.push_back(defaults.integerForKey(key));  // the store already holds the new value
    });
    defaults.setObject(5, "updateIntervalIndex");
    defaults.setObject(2, "updateIntervalIndex");
    defaults.setObject(true, "automaticRanging");
    EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 2}));

    defaults.removeObserver(&observer);
    defaults.setObject(3, "updateIntervalIndex");
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(UserDefaultsTest, ACorruptFileIsMovedAsideAndTheDefaultsApply) {
    const std::string corrupt = "{\"loggingLevel\": 3, oops";
    TemporaryHome::writeFile(home.settingsFile(), corrupt);

    UserDefaults defaults(home.settingsFile());
    defaults.registerDefaults(Json{{"updateIntervalIndex", 1}});
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 0);
    EXPECT_EQ(defaults.integerForKey("updateIntervalIndex"), 1);

    auto movedAside = home.settingsFile();
    movedAside += ".corrupt";
    EXPECT_EQ(TemporaryHome::readFile(movedAside), corrupt);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], testing::HasSubstr("-[UserDefaults load]"));
    EXPECT_THAT(reports[0], testing::HasSubstr("not valid JSON"));
    EXPECT_THAT(reports[0], testing::HasSubstr(movedAside.string()));

    // The next change writes a fresh file; the moved copy is untouched.
    defaults.setObject(2, "loggingLevel");
    EXPECT_EQ(Json::parse(TemporaryHome::readFile(home.settingsFile())), (Json{{"loggingLevel", 2}}));
    EXPECT_EQ(TemporaryHome::readFile(movedAside), corrupt);
}

TEST_F(UserDefaultsTest, ASecondCorruptFileNeverOverwritesTheFirstCopy) {
    TemporaryHome::writeFile(home.settingsFile(), "[1, 2]");
    { UserDefaults first(home.settingsFile()); }
    TemporaryHome::writeFile(home.settingsFile(), "not json");
    { UserDefaults second(home.settingsFile()); }

    auto firstCopy = home.settingsFile(), secondCopy = home.settingsFile();
    firstCopy += ".corrupt";
    secondCopy += ".corrupt-1";
    EXPECT_EQ(TemporaryHome::readFile(firstCopy), "[1, 2]");
    EXPECT_EQ(TemporaryHome::readFile(secondCopy), "not json");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_THAT(reports[0], testing::HasSubstr("does not hold a JSON object"));
}

TEST_F(UserDefaultsTest, AChangeThatCannotBeSavedIsReportedAndStillHolds) {
    // A regular file where the settings folder should be.
    TemporaryHome::writeFile(home.configHome() / "brintle-control", "in the way");
    UserDefaults defaults(home.settingsFile());
    defaults.setObject(2, "loggingLevel");
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 2);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], testing::HasSubstr("-[UserDefaults persist]"));
}

TEST(PlatformDiagnosticsTest, ReportsMadeBeforeAHandlerArriveAreHandedOver) {
    PlatformDiagnostics::setHandler(nullptr);
    PlatformDiagnostics::report("-[Test early]", 1, "early\n");
    std::vector<std::string> heard;
    PlatformDiagnostics::setHandler([&](int, const char*, int, const std::string& message) { heard.push_back(message); });
    PlatformDiagnostics::report("-[Test late]", 2, "late\n");
    PlatformDiagnostics::setHandler(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"early\n", "late\n"}));
}

}  // namespace
