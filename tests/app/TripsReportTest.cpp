// SPDX-License-Identifier: GPL-3.0-or-later
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/BNTripsReport.h"
#include "support/TemporaryHome.h"

namespace {

// Runs the trips report inside the test process on files in a temporary home, and checks its exit
// status and both output streams. print() collects the three in this struct, whose field order its
// return statement relies on. One test covers a file with good and bad lines in both formats, the
// other a missing file and a path that is no file.
struct Printed {
    int status;
    std::string out, err;
};

Printed print(const std::string& path, BNOutputFormat format) {
    std::ostringstream out, err;
    const int status = BNTripsReport::print(path, format, out, err);
    return {status, out.str(), err.str()};
}

const char* const kKept =
    R"J({"time":"2026-12-18T14:02:11.250Z","event":"trip","again":false})J" "\n"
    R"J({"time":"2026-12-18T14:02:11.300Z","event":"action","action":"unkey","text":"unkeyed through rigctld, PTT read back off","transmitterMayBeOn":false})J" "\n"
    "not a record\n"
    R"J({"time":"2026-12-18T14:02:12.000Z","event":"action","action":"command","text":"ran \u001b[31mthe command (exit 0)","transmitterMayBeOn":false})J" "\n"
    R"J({"time":"2026-12-18T14:05:00.000Z","event":"acknowledged"})J" "\n"
    R"J({"time":"2026-12-18T14:05:01.000Z","event":"trip","again":true})J" "\n";

TEST(TripsReportTest, EachTripIsALineWithItsActionsBelowAndTheTerminalIsSafe) {
    TemporaryHome home;
    const auto path = home.root() / "trips.jsonl";
    TemporaryHome::writeFile(path, kKept);
    const auto text = print(path.string(), BNOutputFormat::text);
    EXPECT_EQ(text.status, 0);
    // The escape character must come out as the four visible characters \x1b, so a stored text
    // cannot drive the terminal.
    EXPECT_EQ(text.out,
              "2026-12-18T14:02:11.250Z  TRIP\n"
              "2026-12-18T14:02:11.300Z    unkey: unkeyed through rigctld, PTT read back off\n"
              "2026-12-18T14:02:12.000Z    command: ran \\x1b[31mthe command (exit 0)\n"
              "2026-12-18T14:05:00.000Z  acknowledged\n"
              "2026-12-18T14:05:01.000Z  TRIP again\n");
    EXPECT_THAT(text.err, testing::HasSubstr("1 line(s)"));

    const auto json = print(path.string(), BNOutputFormat::json);
    const auto records = nlohmann::json::parse(json.out);
    // Six lines less the broken one leave five, in file order, so index 1 is the unkey action.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1]["action"], "unkey");
}

TEST(TripsReportTest, NoFileYetIsNoFailureAndAFileThatCannotBeReadIsOneLine) {
    TemporaryHome home;
    const auto none = print((home.root() / "trips.jsonl").string(), BNOutputFormat::text);
    EXPECT_EQ(none.status, 0);
    EXPECT_THAT(none.out, testing::StartsWith("No trips recorded in "));
    EXPECT_EQ(print((home.root() / "trips.jsonl").string(), BNOutputFormat::json).out, "[]\n");

    // A folder exists but cannot be read as a file, so unlike a missing file it counts as a
    // failure.
    const auto folder = print(home.root().string(), BNOutputFormat::text);
    EXPECT_EQ(folder.status, 1);
    EXPECT_THAT(folder.err, testing::StartsWith("brintle-control: --trips: cannot read "));
}

}  // namespace
