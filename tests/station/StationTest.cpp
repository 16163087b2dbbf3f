// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "link/BNSerialControl.h"
#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/ImageRegistry.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "station/BNSnapshot.h"
#include "station/BNStation.h"
#include "support/FixedPortList.h"
#include "support/CapturedStderr.h"
#include "support/EndsInAChild.h"
#include "support/ProcessWide.h"
#include "support/SmallDisk.h"
#include "support/TemporaryHome.h"
#include "StationFixture.h"

namespace {

using StationTest = StationFixture;

// Drives the station through whole poll cycles on the virtual clock and checks what comes out:
// held peaks, the SWR and its alarm, the history, the log and the CSV recording. A cycle sets
// forward, then reverse, then moves the clock by 0.25 s, so counts of cycles stand for times.
// Settings are changed while the station lives and take effect on later cycles. The recording
// tests also change the file, its folder or its disk under a running recording, and read the file
// back to see which lines reached it.
TEST_F(StationTest, PeaksAreHeldForTheHoldTimeThenReleasedAndSurviveARangeChange) {
    cycle(80, 2);
    cycle(30, 1);
    EXPECT_EQ(station->peakForwardValue(), 80.0f);
    EXPECT_EQ(station->peakReverseValue(), 2.0f);
    // The 80 W reading is 2.25 s old when the last of these eight readings arrives.
    for (int i = 0; i < 8; ++i) cycle(30, 1);  // 2 s later
    EXPECT_EQ(station->peakForwardValue(), 30.0f) << "released after the hold time";

    platform::UserDefaults::standard().setObject(0, kBNSettingPeakHoldSeconds);  // until reset
    cycle(90, 3);
    // 25 s of low readings, far longer than the hold that released the first peak.
    for (int i = 0; i < 100; ++i) cycle(10, 1);
    EXPECT_EQ(station->peakForwardValue(), 90.0f);
    model->setForwardMaxValue(14.0f);  // automatic ranging, as on SSB between syllables
    cycle(10, 1);
    model->setForwardMaxValue(140.0f);
    cycle(10, 1);
    EXPECT_EQ(station->peakForwardValue(), 90.0f) << "a range change lost the peak";
    EXPECT_EQ(station->peakReverseValue(), 3.0f);
    station->resetPeaks();
    EXPECT_EQ(station->peakForwardValue(), std::nullopt) << "Reset peaks still resets them";
}

// One SWR rule: the label, the JSON line, the CSV line, the history and the
// alarm say the same of each pair of readings.
TEST_F(StationTest, EveryOutputAgreesOnTheSwrOfEachPairOfReadings) {
    struct Case {
        float forward, reverse;
        std::string label;       // the window's and the text line's
        std::string json;        // swrValue in the JSON line
        bool reversed;
        std::string csv;         // the swr column
        std::string history;     // the chart's sample, as text
        bool alarm;
    };
    // SWR is (1 + r) / (1 - r) with r the square root of reverse/forward: 4 W and 1 W give r = 0.5
    // and 1.5 / 0.5 = 3; 100 W and 4 W give r = 0.2 and 1.2 / 0.8 = 1.5. Equal powers give r = 1
    // and so infinity. No power is null or an empty column, while reverse above forward is 0
    // there, so the two cases stay distinct in the JSON and the CSV.
    const Case cases[] = {
        {0, 0, "N/A", "null", false, "", "nan", false},
        {1, 1, "inf", "\"inf\"", false, "inf", "inf", true},
        {1, 2, "N/A", "0.0", true, "0", "nan", false},
        {4, 1, "3.0", "3.0", false, "3", "3", false},  // at the threshold, not above it
        {100, 4, "1.5", "1.5", false, "1.5", "1.5", false},
    };
    // The default minimum is 1.4 W at this full scale, which would keep the 1 W row from raising
    // its alarm.
    platform::UserDefaults::standard().setObject(0.5, kBNSettingSwrAlarmMinimumWatts);
    auto link = BNSerialControl::create(processLinkServices(), std::make_shared<FixedPortList>(), false);  // for the JSON's port and state
    // Posted again because the link, made after the fixture's connection, said it has none.
    platform::NotificationCenter::defaultCenter().post(kBNSerialControlConnectedNotification);
    const std::string path = (home.root() / "agree.csv").string();
    ASSERT_TRUE(station->startRecording(path));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.forward) + " W forward, " + std::to_string(c.reverse) + " W reverse");
        // The fourth reading comes 0.75 s after the first, and the default persistence is 0.5 s.
        // The same four cycles also clear the alarm left by the row before.
        for (int i = 0; i < 4; ++i) cycle(c.forward, c.reverse);  // past the alarm's persistence
        EXPECT_EQ(model->swrLabel(), c.label);
        const std::string json = BNSnapshotText(
            BNStationRecord::take("reply", *model, *link, *station, std::nullopt, std::chrono::system_clock::now(), 0.0));
        EXPECT_THAT(json, testing::HasSubstr("\"swrValue\":" + c.json + ","));
        EXPECT_THAT(json, testing::HasSubstr(std::string("\"reversed\":") + (c.reversed ? "true" : "false")));
        EXPECT_EQ(station->reversed(), c.reversed);
        std::ostringstream sample;
        // Compared as text because a NaN is not equal even to itself.
        sample << station->history().at(station->history().size() - 1).swr;
        EXPECT_EQ(sample.str(), c.history);
        EXPECT_EQ(station->alarm(), c.alarm);
        // Stopped so that the row's lines are in the file before it is read; the start below
        // appends, so the last line of the file is the next row's in its turn.
        station->stopRecording();
        std::ifstream file(path);
        std::string line, last;
        while (std::getline(file, line)) last = line;
        ASSERT_TRUE(station->startRecording(path));
        // The pattern must match the whole line: swr is the fourth column and reversed the ninth.
        // The carriage return is still there because getline removes only the newline.
        EXPECT_THAT(last, testing::MatchesRegex("[^,]*,[^,]*,[^,]*," + c.csv + ",[^,]*,[^,]*,[^,]*,[^,]*," +
                                                   (c.reversed ? "1" : "0") + ",.*\r"));
    }
    EXPECT_THAT(log.text(), testing::HasSubstr("reverse power is above forward: is the coupler connected the wrong way round?"));
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("SWR alarm: N/A")));
}

TEST_F(StationTest, TheAlarmStartsAndClearsWithOneLogLineEach) {
    std::vector<bool> heard;
    // The observer is told of more than one kind of change; keeping just Did gives one entry for
    // each switch of the alarm.
    station->addObserver(this, kBNPropertyAlarm, [&](platform::ChangeKind kind, const std::string&) {
        if (kind == platform::ChangeKind::Did) heard.push_back(station->alarm());
    });
    // The alarm starts at the third of these readings, 0.5 s after the first; the fourth must not
    // announce it again.
    for (int i = 0; i < 4; ++i) cycle(100, 30);
    EXPECT_TRUE(station->alarm());
    for (int i = 0; i < 4; ++i) cycle(100, 4);
    EXPECT_FALSE(station->alarm());
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    const std::string text = log.text();
    EXPECT_THAT(text, testing::HasSubstr("-[BNStation swrAlarm]:"));
    EXPECT_THAT(text, testing::HasSubstr("SWR alarm: 3.4 with 100.00 W forward and 30.00 W reverse, above 3.0"));
    EXPECT_THAT(text, testing::HasSubstr("SWR alarm cleared: 1.5"));
    // The lambda refers to heard, a local that is gone before the fixture destroys the station.
    station->removeObserver(this);
}

// How long the SWR must stay high before the alarm starts is a setting; a
// stored value outside 0 to 10 s is not used (the default 0.5 s is).
TEST_F(StationTest, TheAlarmWaitsForThePersistenceSetting) {
    // The stored value is JSON so that a row can hold a wrong type, such as the string "2", as
    // well as a number out of range.
    struct Case {
        nlohmann::json stored;
        int cyclesBeforeAlarm;  // at 0.25 s, and at least two readings in a row
    };
    // The first reading is at 0 s, so 0.5 s is reached at the third reading and 2 s at the ninth.
    // A persistence of 0 still needs two readings. The null, 11 and "2" rows all show the
    // default's 3.
    for (const Case& c : {Case{nullptr, 3}, Case{0.0, 2}, Case{2.0, 9}, Case{11.0, 3}, Case{"2", 3}}) {
        SCOPED_TRACE(c.stored.dump());
        platform::UserDefaults::standard().setObject(c.stored, kBNSettingSwrAlarmPersistenceSeconds);
        int cycles = 0;
        // The limit of 50 turns an alarm that never starts into a failed count instead of an
        // endless loop.
        while (!station->alarm() && cycles < 50) {
            cycle(100, 30);
            ++cycles;
        }
        EXPECT_EQ(cycles, c.cyclesBeforeAlarm);
        // No reverse power is an SWR of 1, which clears the alarm; if it stayed on, the next row
        // would count 0 cycles.
        for (int i = 0; i < 4; ++i) cycle(100, 0);
        ASSERT_FALSE(station->alarm());
    }
}

TEST_F(StationTest, TheHistoryStaysInItsRingAndMarksADisconnection) {
    // 100 more samples than the ring holds, so the oldest must have been dropped for the size to
    // stay at the capacity.
    for (std::size_t i = 0; i < BNHistory::kCapacity + 100; ++i) cycle(50, 2, 0.25);
    EXPECT_EQ(station->history().size(), BNHistory::kCapacity);
    platform::NotificationCenter::defaultCenter().post(kBNSerialControlDisconnectedNotification);
    const auto& history = station->history();
    EXPECT_FALSE(history.at(history.size() - 1).connected);
    // 240 readings, from 0.25 to 60 s old, and the sample that the disconnection adds.
    EXPECT_EQ(history.last(60.0).size(), 241u) << "one sample a quarter second, and the gap";
}

TEST_F(StationTest, RecordsOneWholeLinePerCycleAppendingAndInEveryLocale) {
    const auto path = home.root() / "station.csv";
    // In a locale with a decimal comma, a number written by the locale's rules would split into
    // two columns. Where the locale is not installed the test still runs, in the current one.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::cout << "de_DE.UTF-8 is missing: the comma locale is not tried\n";
    ASSERT_TRUE(station->startRecording(path));
    cycle(96.7f, 3.87f);
    cycle(100, 100);
    station->stopRecording();
    ASSERT_TRUE(station->startRecording(path));  // appended, no second header
    cycle(100, 4);
    platform::NotificationCenter::defaultCenter().post(kBNSerialControlDisconnectedNotification);
    station->stopRecording();
    // The locale belongs to the whole process, so it is set back before an ASSERT below can leave
    // the test.
    std::setlocale(LC_ALL, "C");

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One header, two lines from the first recording, one from the second, and the line that the
    // disconnection adds.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "time,forward_w,reverse_w,swr,peak_forward_w,range_w,alarm,connected,reversed,frequency_hz,band,transmitting\r");
    const std::string time = R"(20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}Z)";
    // 96.7 must be written as just that, although a float does not hold it exactly; the SWR may
    // have further digits after 1.5.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(time + R"(,96\.7,3\.87,1\.5[0-9]*,96\.7,140,0,1,0,,,\r)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(time + R"(,100,100,inf,100,140,0,1,0,,,\r)"))) << lines[2];
    // The disconnection's line keeps the last powers, but its SWR is empty and connected is 0.
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(time + R"(,100,4,,100,140,0,0,0,,,\r)"))) << lines[4];
}

// Each line keeps its carriage return, as getline takes off only the newline; a file that cannot
// be opened gives no lines.
std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Columns are added at the end; a file begun by an older version keeps its
// header, and its lines keep its columns, so it stays one valid table.
TEST_F(StationTest, AFileBegunEarlierKeepsItsHeaderAndItsColumns) {
    struct Case {
        std::string header;
        std::size_t columns;
    };
    // The eight-column header is recognised with either line ending. A foreign header, or one with
    // just the first two columns, is not taken as an earlier one, and the lines then get every
    // column.
    const Case cases[] = {
        {"time,forward_w,reverse_w,swr,peak_forward_w,range_w,alarm,connected\r\n", 8},
        {"time,forward_w,reverse_w,swr,peak_forward_w,range_w,alarm,connected\n", 8},
        {BNCsvRecorder::header(), BNCsvRecorder::kColumnCount},
        {"date,value\r\n1,2\r\n", BNCsvRecorder::kColumnCount},  // not ours: every column
        {"time,forward_w\r\n", BNCsvRecorder::kColumnCount},
    };
    const auto path = home.root() / "earlier.csv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        std::filesystem::remove(path);
        // The temporary stream is closed at the end of this statement, so the header is in the
        // file before the recording opens it.
        std::ofstream(path) << c.header;
        ASSERT_TRUE(station->startRecording(path.string()));
        cycle(2, 4);
        station->stopRecording();
        const auto lines = linesOf(path);
        ASSERT_FALSE(lines.empty());
        // Just the first line is compared, because the foreign file has a data line after its
        // header; getline removed the newline that is put back here.
        EXPECT_EQ(lines.front() + "\n", c.header.substr(0, c.header.find('\n') + 1)) << "the header was changed";
        // One comma fewer than columns, hence the 1 added to the count.
        EXPECT_EQ(static_cast<std::size_t>(std::count(lines.back().begin(), lines.back().end(), ',')) + 1, c.columns)
            << lines.back();
    }
}

TEST_F(StationTest, ARecordingThatCannotStartSaysWhyAndNeverWaits) {
    const auto fifo = home.root() / "fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader that may never come.
    ASSERT_TRUE(endsInAChild([&] { station->startRecording(fifo.string()); })) << "the start waited on the FIFO";
    struct Case {
        std::string path;
        std::string why;
    };
    // A missing folder gives the system's own error text, while a device, a FIFO and a folder
    // exist but are refused for what they are.
    const Case cases[] = {
        {(home.root() / "no-such-folder" / "x.csv").string(), "No such file or directory"},
        {"/dev/full", "it is not a regular file"},
        {fifo.string(), "it is not a regular file"},
        {home.root().string(), "it is not a regular file"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(station->startRecording(c.path)) << c.path;
        EXPECT_EQ(station->recordingError(), "cannot record to " + c.path + ": " + c.why);
        EXPECT_FALSE(station->isRecording());
    }
    EXPECT_THAT(log.text(), testing::HasSubstr("-[BNStation startRecording:]"));
    cycle(50, 2);  // the meter keeps running
    EXPECT_EQ(station->peakForwardValue(), 50.0f);
    struct stat info{};
    // The FIFO must still be one: a refused start may not replace what is at the path. lstat looks
    // at the path itself and follows no link.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // in "aaa" twice.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The user expects the recording at the path they chose: a file deleted or
// moved away (by hand, by log rotation) is said, and a new one is begun there.
TEST_F(StationTest, AFileDeletedOrMovedAwayIsSaidAndANewOneIsBegunAtThePath) {
    const auto path = home.root() / "station.csv";
    const auto movedTo = home.root() / "station.csv.1";
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved away" : "deleted");
        // The first pass leaves its new file at the path; removing a file that is not there is no
        // error.
        std::filesystem::remove(path);
        ASSERT_TRUE(station->startRecording(path.string()));
        for (int i = 0; i < 4; ++i) cycle(50, 2);
        if (moved) {
            std::filesystem::rename(path, movedTo);
        } else {
            std::filesystem::remove(path);
        }
        // The log holds both passes, so each one looks just at what was added after its own file
        // went away.
        const std::size_t before = log.text().size();
        for (int i = 0; i < 8; ++i) cycle(60, 3);  // two seconds: a sync or two
        const std::string said = log.text().substr(before);
        EXPECT_EQ(occurrences(said, "the recording file " + path.string() +
                                        " was deleted or moved away; recording goes on in a new file there"),
                  1u)
            << said;
        EXPECT_TRUE(station->isRecording());
        driver.advance(61.0);  // the same line again within a minute would be counted, not said
        const auto lines = linesOf(path);
        ASSERT_GE(lines.size(), 5u) << "no new file at the path";
        EXPECT_EQ(lines[0] + "\n", BNCsvRecorder::header());
        EXPECT_THAT(lines.back(), testing::HasSubstr(",60,3,"));
        if (moved) {
            // The header and the four 50 W lines written before the move.
            EXPECT_GE(linesOf(movedTo).size(), 5u) << "the moved file lost its lines";
        }
        station->stopRecording();
    }
}

// With its folder gone there is no path to write to: the recording stops and
// says so, even when no further line comes to find it out.
TEST_F(StationTest, ARecordingWhoseFolderIsDeletedStopsAndSaysSo) {
    const auto folder = home.root() / "recordings";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(station->startRecording((folder / "station.csv").string()));
    int notices = 0;
    // Added after the start, so the one notice expected below is that of the stop.
    station->addDidChangeObserver(this, kBNPropertyRecording, [&] { ++notices; });
    cycle(50, 2);
    cycle(50, 2);
    // On POSIX systems an open file can still be written after its name is deleted, so a
    // successful write does not show the loss.
    std::filesystem::remove_all(folder);
    platform::NotificationCenter::defaultCenter().post(kBNSerialControlDisconnectedNotification);  // the last line
    // No reading comes in this second; the station must find the loss by work of its own on the
    // run loop.
    driver.advance(1.0);
    const std::string why = "recording to " + (folder / "station.csv").string() + " stopped: the file and its folder were deleted";
    EXPECT_FALSE(station->isRecording());
    EXPECT_EQ(station->recordingError(), why);
    EXPECT_EQ(occurrences(log.text(), why), 1u);
    EXPECT_EQ(notices, 1);
    station->removeObserver(this);
}

// Runs the station's recording on a small disk that the test can fill and empty. Where such a disk
// cannot be had, SetUp skips the test and gives the reason.
class FullDiskTest : public StationTest {
protected:
    void SetUp() override {
        if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
    }
    // The disk, a member of this class, is destroyed before the fixture's destructor lets go of
    // the station, so the recording is ended here while its disk still exists.
    void TearDown() override { station->stopRecording(); }

    SmallDisk disk{home.root() / "disk"};
};

TEST_F(FullDiskTest, AFullDiskPausesTheRecordingSaysSoOnceAndItResumesWithinTenSeconds) {
    const auto path = disk.folder() / "station.csv";
    ASSERT_TRUE(station->startRecording(path.string()));
    disk.fill();
    // The file's last block still takes lines until it is full.
    for (int i = 0; i < 400 && station->recordingProblem().empty(); ++i) cycle(50, 2);
    ASSERT_EQ(station->recordingProblem(), "the disk is full");
    EXPECT_TRUE(station->isRecording()) << "a full disk is not the end of the recording";
    const auto written = linesOf(path).size();
    for (int i = 0; i < 20; ++i) cycle(50, 2);  // five seconds
    const std::string paused = "recording to " + path.string() + " paused: the disk is full; trying again every 10 s";
    EXPECT_EQ(occurrences(log.text(), paused), 1u) << "said once, not at each line";

    disk.makeRoom();
    // With the 20 cycles above these make 39, or 9.75 s on the clock, so the pause of 10 s is not
    // over.
    for (int i = 0; i < 19; ++i) cycle(60, 3);  // under ten seconds since the last try
    EXPECT_EQ(linesOf(path).size(), written) << "tried again within ten seconds";
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("resumed")));
    // Two cycles take the clock past the 10 s, and a line is there to be written at the new try.
    cycle(60, 3);
    cycle(60, 3);
    EXPECT_EQ(station->recordingProblem(), "");
    EXPECT_THAT(log.text(), testing::ContainsRegex("recording to " + path.string() +
                                                   " resumed; [0-9]+ lines lost while it was paused"));
    const auto lines = linesOf(path);
    EXPECT_GT(lines.size(), written);
    // From 1, to skip the header. A write cut short by the full disk must leave no partial line,
    // so each line has all its columns and its carriage return.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), static_cast<std::ptrdiff_t>(BNCsvRecorder::kColumnCount) - 1) << "a broken line: " << lines[i];
        EXPECT_EQ(lines[i].back(), '\r');
    }
}

}  // namespace
