#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <clocale>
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
#include "support/TemporaryHome.h"

namespace {

// The station on a display model fed by hand, on the virtual clock.
class StationTest : public ::testing::Test {
protected:
    StationTest() {
        BNCloseLogFile();
        for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
            platform::ImageRegistry::shared().registerImage(std::make_shared<platform::Image>(name));
        }
        platform::NotificationCenter::defaultCenter().post(kBNSerialControlConnectedNotification);
        model->setForwardMaxValue(140.0f);
    }
    ~StationTest() override {
        driver.runLoop().cancelAllPerformRequests();
        station.reset();
        model.reset();
        platform::ImageRegistry::shared().clear();
        BNCloseLogFile();
    }
    // One poll cycle, forward then reverse, then the poll interval.
    void cycle(float forward, float reverse, double interval = 0.25) {
        model->setForwardValue(forward);
        model->setReverseValue(reverse);
        driver.advance(interval);
    }

    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    std::shared_ptr<BNDisplayModel> model = BNDisplayModel::create();
    std::shared_ptr<BNStation> station = std::make_shared<BNStation>(model, driver.runLoop(), platform::UserDefaults::standard());
};

TEST_F(StationTest, PeaksAreHeldForTheHoldTimeThenReleasedAndResetByARangeChange) {
    cycle(80, 2);
    cycle(30, 1);
    EXPECT_EQ(station->peakForwardValue(), 80.0f);
    EXPECT_EQ(station->peakReverseValue(), 2.0f);
    for (int i = 0; i < 8; ++i) cycle(30, 1);  // 2 s later
    EXPECT_EQ(station->peakForwardValue(), 30.0f) << "released after the hold time";

    platform::UserDefaults::standard().setObject(0, kBNSettingPeakHoldSeconds);  // until reset
    cycle(90, 3);
    for (int i = 0; i < 100; ++i) cycle(10, 1);
    EXPECT_EQ(station->peakForwardValue(), 90.0f);
    model->setForwardMaxValue(14.0f);
    EXPECT_EQ(station->peakForwardValue(), std::nullopt) << "a range change resets the peaks";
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
    const Case cases[] = {
        {0, 0, "N/A", "null", false, "", "nan", false},
        {1, 1, "inf", "\"inf\"", false, "inf", "inf", true},
        {1, 2, "N/A", "0.0", true, "0", "nan", false},
        {4, 1, "3.0", "3.0", false, "3", "3", false},  // at the threshold, not above it
        {100, 4, "1.5", "1.5", false, "1.5", "1.5", false},
    };
    platform::UserDefaults::standard().setObject(0.5, kBNSettingSwrAlarmMinimumWatts);
    auto link = BNSerialControl::create(std::make_shared<FixedPortList>(), false);  // for the JSON's port and state
    platform::NotificationCenter::defaultCenter().post(kBNSerialControlConnectedNotification);
    const std::string path = (home.root() / "agree.csv").string();
    ASSERT_TRUE(station->startRecording(path));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.forward) + " W forward, " + std::to_string(c.reverse) + " W reverse");
        for (int i = 0; i < 4; ++i) cycle(c.forward, c.reverse);  // past the alarm's persistence
        EXPECT_EQ(model->swrLabel(), c.label);
        const std::string json = BNSnapshotText(*model, *link, *station);
        EXPECT_THAT(json, testing::HasSubstr("\"swrValue\":" + c.json + ","));
        EXPECT_THAT(json, testing::HasSubstr(std::string("\"reversed\":") + (c.reversed ? "true" : "false")));
        EXPECT_EQ(station->reversed(), c.reversed);
        std::ostringstream sample;
        sample << station->history().at(station->history().size() - 1).swr;
        EXPECT_EQ(sample.str(), c.history);
        EXPECT_EQ(station->alarm(), c.alarm);
        station->stopRecording();
        std::ifstream file(path);
        std::string line, last;
        while (std::getline(file, line)) last = line;
        ASSERT_TRUE(station->startRecording(path));
        EXPECT_THAT(last, testing::MatchesRegex("[^,]*,[^,]*,[^,]*," + c.csv + ",.*"));
    }
    EXPECT_THAT(log.text(), testing::HasSubstr("reverse power is above forward: is the coupler connected the wrong way round?"));
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("SWR alarm: N/A")));
}

TEST_F(StationTest, TheAlarmStartsAndClearsWithOneLogLineEach) {
    std::vector<bool> heard;
    station->addObserver(this, kBNPropertyAlarm, [&](platform::ChangeKind kind, const std::string&) {
        if (kind == platform::ChangeKind::Did) heard.push_back(station->alarm());
    });
    for (int i = 0; i < 4; ++i) cycle(100, 30);
    EXPECT_TRUE(station->alarm());
    for (int i = 0; i < 4; ++i) cycle(100, 4);
    EXPECT_FALSE(station->alarm());
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    const std::string text = log.text();
    EXPECT_THAT(text, testing::HasSubstr("-[BNStation swrAlarm]:"));
    EXPECT_THAT(text, testing::HasSubstr("SWR alarm: 3.4 with 100.00 W forward and 30.00 W reverse, above 3.0"));
    EXPECT_THAT(text, testing::HasSubstr("SWR alarm cleared: 1.5"));
    station->removeObserver(this);
}

TEST_F(StationTest, TheHistoryStaysInItsRingAndMarksADisconnection) {
    for (std::size_t i = 0; i < BNHistory::kCapacity + 100; ++i) cycle(50, 2, 0.25);
    EXPECT_EQ(station->history().size(), BNHistory::kCapacity);
    platform::NotificationCenter::defaultCenter().post(kBNSerialControlDisconnectedNotification);
    const auto& history = station->history();
    EXPECT_FALSE(history.at(history.size() - 1).connected);
    EXPECT_EQ(history.last(60.0).size(), 241u) << "one sample a quarter second, and the gap";
}

TEST_F(StationTest, RecordsOneWholeLinePerCycleAppendingAndInEveryLocale) {
    const auto path = home.root() / "station.csv";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::cout << "de_DE.UTF-8 is missing: the comma locale is not tried\n";
    ASSERT_TRUE(station->startRecording(path));
    cycle(96.7f, 3.87f);
    cycle(100, 100);
    station->stopRecording();
    ASSERT_TRUE(station->startRecording(path));  // appended, no second header
    cycle(100, 4);
    platform::NotificationCenter::defaultCenter().post(kBNSerialControlDisconnectedNotification);
    station->stopRecording();
    std::setlocale(LC_ALL, "C");

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "time,forward_w,reverse_w,swr,peak_forward_w,range_w,alarm,connected\r");
    const std::string time = R"(20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}Z)";
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(time + R"(,96\.7,3\.87,1\.5[0-9]*,96\.7,140,0,1\r)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(time + R"(,100,100,inf,100,140,0,1\r)"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(time + R"(,100,4,,100,140,0,0\r)"))) << lines[4];
}

TEST_F(StationTest, ARecordingThatCannotWriteStopsAndSaysWhy) {
    EXPECT_FALSE(station->startRecording((home.root() / "no-such-folder" / "x.csv").string()));
    EXPECT_THAT(station->recordingError(), testing::HasSubstr("No such file or directory"));
    EXPECT_FALSE(station->startRecording("/dev/full"));  // the header does not fit
    EXPECT_THAT(station->recordingError(), testing::HasSubstr("No space left on device"));
    EXPECT_FALSE(station->isRecording());
    EXPECT_THAT(log.text(), testing::HasSubstr("-[BNStation startRecording:]"));
    cycle(50, 2);  // the meter keeps running
    EXPECT_EQ(station->peakForwardValue(), 50.0f);
}

}  // namespace
