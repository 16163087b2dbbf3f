// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/BNHeadlessReport.h"
#include "model/BNDisplayModel.h"
#include "station/BNStation.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "support/FixedPortList.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

using Json = nlohmann::json;

namespace {

// Checks the lines BNHeadlessReport writes, as JSON and as text, for records taken from a display
// model, a serial link and a station. The report's sink appends to lines and its clock returns the
// fixed now, so printed times can be compared exactly. A test sets values on the model or the
// link, has tell() take a record and report it, and then parses or matches what reached lines.
// Order matters: a record holds the state at the moment it is taken, and a report carries what it
// has seen from one call to the next.
class HeadlessReportTest : public ::testing::Test {
protected:
    std::vector<std::string> lines;
    // Members are built in this order and destroyed in reverse, so the home exists before
    // UserDefaults::standard() is asked for below, and the driver is still there when the fixture
    // lets go of the station that was given its run loop.
    TemporaryHome home;
    platform::VirtualClockDriver driver;
    std::shared_ptr<BNDisplayModel> model = processModel();
    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(processLinkServices(), std::make_shared<FixedPortList>(), false);
    std::shared_ptr<BNStation> station = std::make_shared<BNStation>(model, driver.runLoop(), platform::UserDefaults::standard());
    // 2026-12-16 14:02:11.250 UTC
    std::chrono::system_clock::time_point now{std::chrono::milliseconds(1797429731250)};

    // Both callbacks capture the fixture, so the report must not outlive the test. Every report
    // made here appends to the same lines, in the order of writing.
    BNHeadlessReport report(BNOutputFormat format) {
        return BNHeadlessReport(format, [this](const std::string& line) { lines.push_back(line); },
                                [this] { return now; });
    }
    // A missing line throws from at() and a malformed one from parse(), so either fails the test
    // instead of reading past the end.
    Json line(std::size_t i) const { return Json::parse(lines.at(i)); }
    BNStationRecord record(const char* event) const {
        return BNStationRecord::take(event, *model, *link, *station, std::nullopt, now, 0.0);
    }
    void tell(BNHeadlessReport& out, const char* event) const { out.report(record(event), *link); }
};

TEST_F(HeadlessReportTest, PrintsEveryRecordThatIsNewsAndNoOther) {
    auto json = report(BNOutputFormat::json);
    tell(json, "scanning");
    BNStationRecord same = record("reply");
    // This record differs from an ordinary reply in this flag alone; four reports must therefore
    // give three lines.
    same.isNews = false;
    json.report(same, *link);
    model->setForwardValue(96.7f);
    tell(json, "reply");
    tell(json, "disconnected");

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(line(0)["event"], "scanning");
    // As a double, 96.7f is about 96.699997, so equality with 96.7 holds only if the float is
    // written with its own short decimal digits rather than widened first.
    EXPECT_EQ(line(1)["forwardValue"], 96.7);
    EXPECT_EQ(line(2)["event"], "disconnected");
    EXPECT_EQ(line(0)["time"], "2026-12-16T14:02:11.250Z");
}

TEST_F(HeadlessReportTest, EveryLineIsValidJsonWhateverTheMeterSent) {
    auto json = report(BNOutputFormat::json);
    // These cover what would break a JSON string if copied raw: a quote, a backslash, control
    // characters, and 0xFF, which never occurs in UTF-8. The two bytes before 0xFF are a valid
    // character and must survive.
    const std::pair<std::string, std::string> versions[] = {
        {"1.02", "1.02"},
        {"a\"b\\c", "a\"b\\c"},
        {"\n\t\x01\x1F", "\n\t\x01\x1F"},
        {"\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"},  // a bad byte becomes U+FFFD
    };
    // Paired with versions by index. The loop runs to the size of versions, so both lists need the
    // same length.
    const std::pair<float, double> readings[] = {{14.0f, 14.0}, {96.7f, 96.7}, {1e-5f, 1e-5}, {3.4e38f, 3.4e38}};
    for (std::size_t i = 0; i < std::size(versions); ++i) {
        model->setVersion(versions[i].first);
        model->setForwardValue(readings[i].first);
        tell(json, "reply");
        const Json parsed = Json::parse(lines.back());  // throws on a broken line
        EXPECT_EQ(parsed["version"], versions[i].second);
        EXPECT_EQ(parsed["forwardValue"], readings[i].second);
        // A value added to or removed from the record's JSON changes this count.
        EXPECT_EQ(parsed.size(), 43u) << lines.back();  // 41 values, event and time
    }
    // Looked for in the raw text, since a parsed 14 and 14.0 compare equal. The key order below
    // also needs the raw line, because Json sorts its keys when parsing.
    EXPECT_THAT(lines[0], testing::HasSubstr("\"forwardValue\":14.0,"));
    EXPECT_TRUE(lines[0].starts_with("{\"alarm\":false,\"alarms\":[],\"band\":null,\"connectedImage\":")) << "keys in order, as before";
}

TEST_F(HeadlessReportTest, EverySwrStateReadsDifferentlyInTheJson) {
    struct Case {
        float forward, reverse;
        Json value;
        std::string label;
    };
    // With r = sqrt(reverse / forward), SWR is (1 + r) / (1 - r): 100 and 4 give r = 0.2 and 1.2 /
    // 0.8 = 1.5. Equal powers make the divisor zero, and JSON has no infinity, hence the string.
    // The last two share the label N/A, so only 0.0 against null tells them apart.
    const std::vector<Case> cases = {{100, 4, 1.5f, "1.5"},   // a number
                                     {100, 100, "inf", "inf"}, // infinite
                                     {100, 200, 0.0, "N/A"},   // reverse above forward
                                     {0, 0, nullptr, "N/A"}};  // no reading
    auto json = report(BNOutputFormat::json);
    for (const auto& c : cases) {
        model->setForwardValue(c.forward);
        model->setReverseValue(c.reverse);
        tell(json, "connected");
        const Json got = Json::parse(lines.back());
        // Computed numbers get a tolerance; the string and the null must match exactly.
        if (c.value.is_number()) {
            EXPECT_NEAR(got["swrValue"].get<double>(), c.value.get<double>(), 1e-6) << c.forward << "/" << c.reverse;
        } else {
            EXPECT_EQ(got["swrValue"], c.value) << c.forward << "/" << c.reverse;
        }
        EXPECT_EQ(got["swrLabel"], c.label);
    }
}

TEST_F(HeadlessReportTest, TheDisconnectedLineSaysWhy) {
    auto json = report(BNOutputFormat::json);
    tell(json, "scanning");
    tell(json, "disconnected");
    // No connected event has been reported yet, so the reason is about finding a port. After the
    // connected line below, the same event from the same report gives a different reason.
    EXPECT_EQ(line(1)["reason"], "No serial ports were found. Is the meter's USB cable plugged in?");

    tell(json, "connected");
    tell(json, "disconnected");
    EXPECT_EQ(line(3)["reason"], "The meter stopped answering.");
    EXPECT_FALSE(line(2).contains("reason"));
    EXPECT_TRUE(json.meterAnswered());
}

// With TZ set to UTC, now reads 14:02:11 in the text line; tzset() makes the C library take up the
// changed variable.
TEST_F(HeadlessReportTest, TextLinesAreForPeople) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    auto text = report(BNOutputFormat::text);
    model->setForwardValue(96.7f);
    model->setReverseValue(3.87f);
    tell(text, "scanning");
    tell(text, "disconnected");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "14:02:11  FWD 96.70 W  REV 3.87 W  SWR 1.5  disconnected");
    EXPECT_THAT(lines[1], testing::EndsWith("disconnected  No serial ports were found. Is the meter's USB cable plugged in?"));
    EXPECT_FALSE(text.meterAnswered());
}

// A QSO logged is a line of its own, with what was measured; one with none
// measured says so, and a call with a line break stays on one line.
TEST_F(HeadlessReportTest, ALoggedQsoIsALineWithItsMeasuredPower) {
    BNQso measured;
    measured.call = "DL1ABC";
    measured.mode = "FT8";
    measured.band = "20m";
    measured.timeOn = now - std::chrono::seconds(75);
    measured.timeOff = now;
    measured.typedPower = "100";
    // Chosen to show rounding: 49.96 becomes 50.0 and 60.04 becomes 60.0, while 1.704 becomes 1.7
    // in JSON and 1.70 in text.
    measured.measured = BNQso::Measured{49.96f, 60.04f, 1.704f, 48};
    BNQso none;
    none.call = "G4\nXYZ";
    none.mode = "FT4";
    none.typedPower = "5";

    auto json = report(BNOutputFormat::json);
    json.reportQso(measured, record("reply"));
    json.reportQso(none, record("reply"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(line(0)["event"], "qso");
    EXPECT_EQ(line(0)["qso"], Json::parse(R"({"call": "DL1ABC", "mode": "FT8", "band": "20m",
        "timeOn": "2026-12-16T14:00:56.250Z", "timeOff": "2026-12-16T14:02:11.250Z", "typedPower": "100",
        "measured": true, "averageWatts": 50.0, "peakWatts": 60.0, "swrMax": 1.7})"));
    EXPECT_EQ(line(0)["forwardMaxValue"], line(1)["forwardMaxValue"]) << "the snapshot is in the line too";
    EXPECT_EQ(line(1)["qso"]["measured"], false);
    EXPECT_EQ(line(1)["qso"]["averageWatts"], nullptr);
    EXPECT_EQ(line(1)["qso"]["band"], nullptr);

    lines.clear();
    auto text = report(BNOutputFormat::text);
    text.reportQso(measured, record("reply"));
    text.reportQso(none, record("reply"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], testing::EndsWith("  QSO DL1ABC FT8 20m  50.0 W average, 60.0 W peak, SWR 1.70 max (typed 100)"));
    // The line break in the call is printed as a question mark, and the empty band, null in the
    // JSON, as another.
    EXPECT_THAT(lines[1], testing::EndsWith("  QSO G4?XYZ FT4 ?  none measured (typed 5)"));
}

}  // namespace

namespace {

// The built-in simulated meter is never mistaken for a real one.
TEST_F(HeadlessReportTest, ATextLineSaysTheSimulatedMeterIsSimulated) {
    auto text = report(BNOutputFormat::text);
    text.setSimulatedPort("/dev/pts/7");
    for (const std::string port : {"/dev/pts/7", "/dev/ttyUSB0"}) {
        // Set before tell(), which hands the link both to the record and to the report. Only the
        // port equal to the one given to setSimulatedPort() gets the suffix.
        link->setSerialPort(port);
        tell(text, "scanning");
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], testing::EndsWith("scanning /dev/pts/7 (simulated meter)"));
    EXPECT_THAT(lines[1], testing::EndsWith("scanning /dev/ttyUSB0"));
}

}  // namespace
