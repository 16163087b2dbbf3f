// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/BNBandsReport.h"
#include "station/BNBandChanges.h"
#include "station/BNBandStore.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

using Json = nlohmann::json;

namespace {

constexpr std::int64_t kStartMs = 1'780'272'000'000;  // 2026-06-01T00:00:00Z

struct Printed {
    int status;
    std::string out;
    std::string err;
};

Printed print(const std::string& path, BNOutputFormat format) {
    std::ostringstream out, err;
    const int status = BNBandsReport::print(path, format, out, err);
    return {status, out.str(), err.str()};
}

class BandsReportTest : public ::testing::Test {
protected:
    void writeRecords() {
        BNBandStore::Failure failure;
        auto store = BNBandStore::open(path, BNBandStore::Access::readWrite, failure);
        ASSERT_TRUE(store) << failure.text;
        BNBandChanges changes;
        changes.add("20m", 14'074'000, 1.5, 90.0, kStartMs);
        changes.add("20m", 14'076'000, 2.5, 100.0, kStartMs + 1000);
        changes.add("unknown", std::nullopt, 1.25, 10.0, kStartMs + 2000);
        changes.add("160m", 1'840'000, 1.1, 400.0, kStartMs + 3000);
        ASSERT_TRUE(store->write(changes, kStartMs, false, failure)) << failure.text;
    }

    TemporaryHome home;
    std::string path = (home.root() / BNBandStore::kFileName).string();
};

TEST_F(BandsReportTest, TheTableAsTextAndAsJson) {
    writeRecords();
    const auto text = print(path, BNOutputFormat::text);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "band        last  lowest  median  highest  forward W  last seen\n"
              "160m        1.10  1.10    1.10    1.10     400.0      2026-06-01T00:00:03.000Z\n"
              "20m         2.50  1.50    2.00    2.50     100.0      2026-06-01T00:00:01.000Z\n"
              "unknown     1.25  1.25    1.25    1.25     10.0       2026-06-01T00:00:02.000Z\n");
    const auto json = print(path, BNOutputFormat::json);
    EXPECT_EQ(json.status, 0) << json.err;
    const Json bands = Json::parse(json.out);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[1]["band"], "20m");
    EXPECT_EQ(bands[1]["last"], 2.5);
    EXPECT_EQ(bands[1]["lowest"], 1.5);
    EXPECT_EQ(bands[1]["median"], 2.0);
    EXPECT_EQ(bands[1]["mean"], 2.0);
    EXPECT_EQ(bands[1]["highest"], 2.5);
    EXPECT_EQ(bands[1]["forwardHighestWatts"], 100.0);
    EXPECT_EQ(bands[1]["readings"], 2);
    EXPECT_EQ(bands[1]["lastFrequency"], 14'076'000);
    EXPECT_EQ(bands[1]["lastSeen"], "2026-06-01T00:00:01.000Z");
    EXPECT_TRUE(bands[2]["lastFrequency"].is_null());
}

TEST_F(BandsReportTest, ControlCharactersInABandNameAreShownEscapedInTheTable) {
    BNBandStore::Failure failure;
    auto store = BNBandStore::open(path, BNBandStore::Access::readWrite, failure);
    ASSERT_TRUE(store) << failure.text;
    BNBandChanges changes;
    changes.add("\x1b]0;owned\x07\x1b[2J\r\x7f\xc2\x9b" "31m\\x1b", std::nullopt, 1.5, 10.0, kStartMs);
    ASSERT_TRUE(store->write(changes, kStartMs, false, failure)) << failure.text;
    const auto text = print(path, BNOutputFormat::text);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, testing::HasSubstr("\\x1b]0;owned\\x07\\x1b[2J\\x0d\\x7f\\u009b31m\\\\x1b 1.50 "));
    for (const char c : text.out) {
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) << static_cast<int>(c);
    }
    EXPECT_EQ(text.out.find("\xc2\x9b"), std::string::npos);
    const Json bands = Json::parse(print(path, BNOutputFormat::json).out);
    EXPECT_EQ(bands[0]["band"], "\x1b]0;owned\x07\x1b[2J\r\x7f\xc2\x9b" "31m\\x1b") << "JSON keeps the name as it is";
}

TEST_F(BandsReportTest, NoRecordsIsSaidAndAFileThatCannotBeReadIsOneLineAndStatus1) {
    struct Case {
        const char* name;
        std::function<void()> make;
        int status;
        const char* text;  // on stdout for 0, on stderr for 1
        const char* json;
    };
    const Case cases[] = {
        {"missing", [] {}, 0, "No band records yet in", "[]\n"},
        {"empty", [&] { TemporaryHome::writeFile(path, ""); }, 0, "No band records yet in", "[]\n"},
        {"garbage", [&] { TemporaryHome::writeFile(path, std::string(5000, 'x')); }, 1, "file is not a database", nullptr},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, 1, "is not a regular file", nullptr},
        {"a symlink", [&] {
             TemporaryHome::writeFile(path + ".real", "");
             std::filesystem::create_symlink(path + ".real", path);
         }, 1, "is a symbolic link", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        c.make();
        for (const auto format : {BNOutputFormat::text, BNOutputFormat::json}) {
            const auto printed = print(path, format);
            EXPECT_EQ(printed.status, c.status);
            if (c.status == 0) {
                EXPECT_TRUE(printed.err.empty()) << printed.err;
                if (format == BNOutputFormat::json) {
                    EXPECT_EQ(printed.out, c.json);
                } else {
                    EXPECT_THAT(printed.out, testing::HasSubstr(c.text));
                }
            } else {
                EXPECT_TRUE(printed.out.empty()) << printed.out;
                EXPECT_THAT(printed.err, testing::StartsWith("brintle-control: --bands: cannot read"));
                EXPECT_THAT(printed.err, testing::HasSubstr(c.text));
                EXPECT_EQ(std::count(printed.err.begin(), printed.err.end(), '\n'), 1);
            }
        }
    }
}

// The whole way: the program on the simulated meter (a process of its own)
// keeps the band records of its profile, and --bands reads them.
TEST(BandsEndToEndTest, TheProgramKeepsTheProfilesRecordsAndBandsPrintsThem) {
    TemporaryHome home;
    const std::string meterLink = (home.root() / "meter").string();
    ChildProcess meter({BRINTLE_METER_SIM_PATH, "--link", meterLink, "--forward", "60", "--reverse", "5"});
    ASSERT_TRUE(meter.readLine().has_value()) << "the simulator printed no terminal path";
    const std::map<std::string, std::string> environment{{"HOME", home.root()},
                                                         {"XDG_CONFIG_HOME", home.configHome()},
                                                         {"XDG_STATE_HOME", home.stateHome()}};
    ChildProcess control({BRINTLE_CONTROL_PATH, "--headless", "--profile", "amp", "--port", meterLink, "--duration", "2"},
                         environment);
    bool measured = false;
    while (auto line = control.readLine()) {
        const Json snapshot = Json::parse(*line);
        measured = measured || (snapshot["event"] == "reply" && snapshot["forwardValue"] == 60.0);
    }
    EXPECT_TRUE(measured);
    EXPECT_EQ(control.wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(home.stateHome() / "brintle-control/profiles/amp" / BNBandStore::kFileName));

    ChildProcess bands({BRINTLE_CONTROL_PATH, "--bands", "--profile", "amp", "--format", "json"}, environment);
    const auto printed = bands.readLine();
    EXPECT_EQ(bands.wait(), 0);
    ASSERT_TRUE(printed);
    const Json table = Json::parse(*printed);
    ASSERT_EQ(table.size(), 1u) << *printed;
    EXPECT_EQ(table[0]["band"], "unknown");
    EXPECT_GE(table[0]["readings"], 4) << "what two seconds at 4 Hz saw, written when it quit";
    EXPECT_EQ(table[0]["highest"], 1.81);

    ChildProcess otherProfile({BRINTLE_CONTROL_PATH, "--bands"}, environment);
    const auto none = otherProfile.readLine();
    EXPECT_EQ(otherProfile.wait(), 0);
    ASSERT_TRUE(none);
    EXPECT_THAT(*none, testing::HasSubstr("No band records yet")) << "the default profile has none";
}

}  // namespace
