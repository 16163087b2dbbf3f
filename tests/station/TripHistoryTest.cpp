// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "station/BNStation.h"
#include "station/BNTripHistory.h"
#include "StationFixture.h"

namespace {

using Json = nlohmann::json;

// Checks the file in which trips are kept, one JSON object to a line. The history is opened on a
// station and a path; a cycle with a high SWR then trips the station, and the trip, its action and
// its acknowledgement are read back from the file in that order. Opening fails with a text in
// error when the path holds something other than a regular file. A line that is not whole JSON
// makes the parse throw and so fails the test.
std::vector<Json> recordsIn(const std::filesystem::path& path) {
    std::istringstream lines(TemporaryHome::readFile(path));
    std::vector<Json> records;
    for (std::string line; std::getline(lines, line);) records.push_back(Json::parse(line));
    return records;
}

// No action can act: the trip, its word and its acknowledgement are kept in
// a file of their own, line by line, whatever the log does meanwhile.
class TripHistoryTest : public StationFixture {
protected:
    TripHistoryTest() {
        platform::UserDefaults::standard().setObject(3.0, kBNSettingTripThreshold);
        // Without a grace time a single cycle above the threshold is enough to trip.
        platform::UserDefaults::standard().setObject(0.0, kBNSettingTripGraceSeconds);
    }
    std::filesystem::path path = home.root() / BNTripHistory::kFileName;
};

TEST_F(TripHistoryTest, EachTripItsActionsAndItsAcknowledgementAreKept) {
    std::string error;
    auto history = BNTripHistory::open(station, path.string(), error);
    ASSERT_TRUE(history) << error;
    // 30 W of 60 W is an SWR of about 5.8, well above the threshold of 3.
    cycle(60, 30);
    ASSERT_TRUE(station->trip());
    station->acknowledgeTrip();
    cycle(60, 30);
    station->acknowledgeTrip();

    const auto records = recordsIn(path);
    // Three records for each of the two rounds: the trip, the action and the acknowledgement.
    ASSERT_EQ(records.size(), 6u) << TemporaryHome::readFile(path);
    EXPECT_EQ(records[0]["event"], "trip");
    EXPECT_EQ(records[0]["again"], false);
    EXPECT_EQ(records[1]["event"], "action");
    EXPECT_EQ(records[1]["action"], "none");
    EXPECT_EQ(records[1]["text"], "no action is set up: stop transmitting yourself");
    EXPECT_EQ(records[1]["transmitterMayBeOn"], true);
    EXPECT_EQ(records[2]["event"], "acknowledged");
    EXPECT_EQ(records[3]["again"], true);
    EXPECT_EQ(records[5]["event"], "acknowledged");
    for (const Json& record : records) EXPECT_TRUE(record["time"].get<std::string>().ends_with("Z")) << record;

    // A program started again appends to what was kept.
    history.reset();
    history = BNTripHistory::open(station, path.string(), error);
    cycle(60, 30);
    // The six kept before, and a trip and its action; this trip is not acknowledged.
    EXPECT_EQ(recordsIn(path).size(), 8u);
}

TEST_F(TripHistoryTest, AFileThatIsNotOursIsRefusedWithoutWaiting) {
    const std::string elsewhere = (home.root() / "elsewhere").string();
    TemporaryHome::writeFile(elsewhere, "");
    // The link leads to an ordinary empty file, so it is refused for being a link.
    ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
    std::string error;
    EXPECT_FALSE(BNTripHistory::open(station, path.string(), error));
    EXPECT_THAT(error, testing::HasSubstr("cannot keep the trips in"));
    // Removes the link and not its target, which frees the path for the FIFO.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(BNTripHistory::open(station, path.string(), error));  // would hang here if it waited for a reader
    EXPECT_THAT(error, testing::HasSubstr("not a regular file"));
    // A FIFO that has a reader opens, and is still refused.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK a FIFO opens for reading at once, even with no writer.
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(BNTripHistory::open(station, path.string(), error));
    EXPECT_THAT(error, testing::HasSubstr("not a regular file"));
    ::close(reader);
}

}  // namespace
