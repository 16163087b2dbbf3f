// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/BNHeadlessReport.h"
#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "model/BNReadingLabels.h"
#include "platform/UserDefaults.h"
#include "station/BNSnapshot.h"
#include "support/FixedPortList.h"
#include "support/ProcessWide.h"
#include "web/BNMetricsText.h"

using Json = nlohmann::json;

namespace {

// Renders hand-built records through the headless JSON line, the headless text line, the snapshot
// text and the metrics text, and checks that they agree. cases() starts each record from
// recordOf() and changes the fields its situation needs. The parsed snapshot is the reference: the
// headless JSON is compared with it key by key, the metrics through the map samples() builds, and
// the text line by the words it must or must not contain. No meter or station takes part; the link
// is there because report() takes one.
struct Case {
    std::string name;
    BNStationRecord record;
};

// Labels and SWR are derived from the same two powers, so the record agrees with itself; 100 and 4
// give an SWR of 1.5. A case that changes a power afterwards would have to derive them again.
BNStationRecord recordOf(float forward, float reverse) {
    BNStationRecord record;
    record.event = "reply";
    record.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797429731250));
    record.values.forwardValue = {forward};
    record.values.reverseValue = {reverse};
    record.values.forwardMaxValue = {140.0f};
    record.values.isConnected = true;
    record.values.serialControlState = BNSerialControlStateReady;
    record.values.serialPort = "/dev/ttyUSB0";
    record.values.radioLink = "none";
    record.forwardValueLabel = BNDisplayModel::wattLabel(forward);
    record.reverseValueLabel = BNDisplayModel::wattLabel(reverse);
    record.swrValue = BNSwrValue(forward, reverse);
    record.swrLabel = BNSwrLabelText(record.swrValue);
    record.hasCycle = true;
    record.pollCycles = 42;
    return record;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"plain", recordOf(100, 4)});
    Case reversed{"reversed", recordOf(10, 20)};
    // Set by hand, as recordOf() does not derive it from reverse being above forward.
    reversed.record.values.reversed = true;
    all.push_back(reversed);
    Case trip{"trip", recordOf(100, 50)};
    trip.record.values.alarm = true;
    trip.record.values.alarms = {"swr"};
    trip.record.values.trip = true;
    trip.record.values.tripCause = "swr";
    trip.record.values.tripActions = {{"unkey", "the radio was unkeyed through rigctld", false}};
    all.push_back(trip);
    Case radio{"radio", recordOf(50, 2)};
    radio.record.values.frequency = 14'074'000;
    radio.record.values.band = "20m";
    radio.record.values.transmitting = true;
    radio.record.values.radioLink = "rigctld connected";
    all.push_back(radio);
    Case lost{"lost", recordOf(50, 2)};
    lost.record.event = "disconnected";
    lost.record.values.isConnected = false;
    lost.record.values.serialControlState = BNSerialControlStateDisconnected;
    lost.record.values.alarms = {"meterLost"};
    // pollCycles stays at 42, and the test expects that total in the metrics for this case too.
    lost.record.hasCycle = false;
    all.push_back(lost);
    return all;
}

// name -> value of every sample in a /metrics text, labels kept in the name.
std::map<std::string, double> samples(const std::string& text) {
    std::map<std::string, double> found;
    // Group 1 is the name with its label block, group 2 the block alone, group 3 the value. The
    // line brintle_alarm{cause="swr"} 1 is stored as 1.0 under brintle_alarm{cause="swr"}. Comment
    // lines start with # and do not match; nor would a name containing a digit, which would be
    // left out without an error.
    static const std::regex sample(R"(^([a-z_]+(\{[^}]*\})?) (\S+)$)");
    std::smatch m;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, m, sample)) found[m[1]] = m[3] == "NaN" ? std::nan("") : std::stod(m[3]);
    }
    return found;
}

// Null becomes NaN, but a string makes get<double>() throw. A case with equal powers, whose SWR is
// written as "inf", would therefore need handling of its own.
double number(const Json& value) { return value.is_null() ? std::nan("") : value.get<double>(); }

// Every output renders the same record: the headless line (JSON and text),
// the MQTT state and /api/state (one text), and /metrics say the same of it.
TEST(OutputAgreementTest, EveryOutputSaysTheSameOfEachRecord) {
    auto link = BNSerialControl::create(processLinkServices(), std::make_shared<FixedPortList>(), false);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const BNStationRecord& record = c.record;
        std::vector<std::string> lines;
        // Fresh reports for each record, because a report remembers whether the meter has
        // answered. The JSON report is called first, which makes lines[0] the JSON and lines[1]
        // the text.
        BNHeadlessReport json(BNOutputFormat::json, [&lines](const std::string& line) { lines.push_back(line); });
        BNHeadlessReport text(BNOutputFormat::text, [&lines](const std::string& line) { lines.push_back(line); });
        json.report(record, *link);
        text.report(record, *link);
        ASSERT_EQ(lines.size(), 2u);
        const Json headless = Json::parse(lines[0]);
        const Json state = Json::parse(BNSnapshotText(record));
        const auto metrics = samples(BNMetricsText(record, std::nullopt));
        const std::string& textLine = lines[1];

        // This direction finds keys missing from the line or differing in it; the size check after
        // it rules out extra keys other than the event.
        for (const auto& [key, value] : state.items()) EXPECT_EQ(headless.at(key), value) << key;
        EXPECT_EQ(headless.size(), state.size() + 1) << "the line adds its event alone";

        // Exact equality works because the powers in cases() are whole numbers. SWR is not always
        // so: 100 and 50 give about 5.83 with endless digits, hence the tolerance below. A metric
        // that is absent throws from at().
        EXPECT_EQ(state["forwardValue"], metrics.at("brintle_forward_power_watts"));
        EXPECT_EQ(state["reverseValue"], metrics.at("brintle_reverse_power_watts"));
        const double swr = number(state["swrValue"]);
        // NaN is not equal to itself, so a missing SWR needs its own check.
        if (std::isnan(swr)) {
            EXPECT_TRUE(std::isnan(metrics.at("brintle_swr_ratio")));
        } else {
            EXPECT_NEAR(swr, metrics.at("brintle_swr_ratio"), 1e-6);
        }
        EXPECT_EQ(state["alarm"], metrics.at("brintle_swr_alarm") == 1.0);
        // Goes through the causes rather than the alarms that stand, so a metric left at 1 for a
        // cause not in the list fails as well.
        for (const char* cause : {"swr", "forward", "reflected", "meterLost"}) {
            const bool stands = std::find(state["alarms"].begin(), state["alarms"].end(), cause) != state["alarms"].end();
            EXPECT_EQ(stands, metrics.at(std::string("brintle_alarm{cause=\"") + cause + "\"}") == 1.0) << cause;
        }
        EXPECT_EQ(state["trip"], metrics.at("brintle_swr_trip") == 1.0);
        EXPECT_EQ(state["reversed"], metrics.at("brintle_reversed_power") == 1.0);
        EXPECT_EQ(state["isConnected"], metrics.at("brintle_meter_connected") == 1.0);
        EXPECT_EQ(metrics.at("brintle_poll_cycles_total"), 42.0);

        EXPECT_THAT(textLine, testing::HasSubstr("FWD " + state["forwardValueLabel"].get<std::string>()));
        EXPECT_THAT(textLine, testing::HasSubstr("REV " + state["reverseValueLabel"].get<std::string>()));
        EXPECT_THAT(textLine, testing::HasSubstr("SWR " + state["swrLabel"].get<std::string>()));
        // Comparing two booleans checks both directions: the word must appear when the state holds
        // and be absent when it does not. The checks below built on find() work the same way.
        EXPECT_EQ(textLine.find("TRIP") != std::string::npos, state["trip"].get<bool>());
        for (const auto& action : state["tripActions"]) EXPECT_THAT(textLine, testing::HasSubstr(action.get<std::string>()));
        EXPECT_EQ(textLine.find(kBNReversedPowerText) != std::string::npos, state["reversed"].get<bool>());
        EXPECT_EQ(textLine.find(" MHz") != std::string::npos, !state["frequency"].is_null());
        if (!state["band"].is_null()) {
            EXPECT_THAT(textLine, testing::HasSubstr(state["band"].get<std::string>()));
        }
        EXPECT_EQ(textLine.find(" TX") != std::string::npos, state["transmitting"] == true);
        // The radio case prints no false match here, since "rigctld connected" does not contain
        // "disconnected".
        EXPECT_EQ(textLine.find("disconnected") != std::string::npos, !state["isConnected"].get<bool>());
    }
}

}  // namespace
