// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "AdifReader.h"
#include "model/BNReadingLabels.h"
#include "platform/UserDefaults.h"
#include "rig/BNWsjtxMessage.h"
#include "station/BNQsoLog.h"
#include "support/WsjtxPeer.h"
#include "StationFixture.h"

namespace {

using Time = std::chrono::system_clock::time_point;
// 1,790,000,000 s leaves 51,200 s after the last whole day, so the test begins at 14:13:20 UTC.
// The ADIF text written out by hand further down has the same moment as its time_on, 141320, so
// the two belong together.
constexpr std::int64_t kStartMilliseconds = 1'790'000'000'000;  // the wall clock when the test begins

// Integer division drops the milliseconds, so 1,999 ms is written as second 1. The text and its
// terminator must fit in 32 bytes, because strftime leaves the buffer undefined when they do not.
std::string utcText(std::int64_t milliseconds, const char* format) {
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

// The QSO log on the hand-fed station, with no radio known (a transmission
// is forward power at the alarm's minimum), a wall clock that moves with the
// virtual one, and WSJT-X's messages made from its documented format.
class QsoLogTest : public StationFixture {
protected:
    // The log takes over the writer and gets its wall clock as a callback into this fixture. A
    // fatal assertion cannot be used in a constructor, hence EXPECT.
    QsoLogTest() {
        std::string error;
        auto writer = BNAdifWriter::open(path(), "test", error);
        EXPECT_TRUE(writer) << error;
        qsos = std::make_unique<BNQsoLog>(station, driver.runLoop(), std::move(writer), [this] { return wallNow(); });
    }
    // The log was given the station, the run loop and a callback into this fixture, so it goes
    // before the base fixture takes those down.
    ~QsoLogTest() override { qsos.reset(); }

    std::string path() const { return (home.root() / "qsos.adi").string(); }
    double seconds() { return platform::nanosecondsToSeconds(driver.runLoop().now()); }
    // Virtual seconds are added to the fixed start and cut to whole milliseconds: at 2.25 s of
    // virtual time it is 2,250 ms after the start. QSO times therefore do not depend on how fast
    // the test runs.
    Time wallNow() {
        return Time(std::chrono::milliseconds(kStartMilliseconds)) +
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds()));
    }
    std::int64_t nowMilliseconds() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(wallNow().time_since_epoch()).count();
    }
    // One cycle for each 0.25 s, so 3.0 s is 12 cycles. The sum is exact because 0.25 has an exact
    // binary form; a step such as 0.1 could give a cycle too many.
    void transmit(float forward, float reverse, double forSeconds) {
        for (double at = 0.0; at < forSeconds; at += 0.25) cycle(forward, reverse);
    }
    // Receiving is readings of zero power, not an absence of readings.
    void receive(double forSeconds) { transmit(0.0f, 0.0f, forSeconds); }
    // The datagram goes through the real parser and then straight to the log, with no socket
    // between. A failed ASSERT leaves only this helper; the calling test goes on.
    void hear(const std::string& datagram) {
        std::string why;
        const auto message = BNWsjtxMessage::parse(datagram, why);
        ASSERT_TRUE(message) << why;
        qsos->logged(*message);
    }
    // Reads the file afresh at each call, so it shows what has really been written by then. A file
    // that cannot be parsed fails the test and gives an empty list.
    std::vector<adif::Fields> recordsInFile() {
        std::string why;
        const auto file = adif::read(TemporaryHome::readFile(path()), why);
        EXPECT_TRUE(file) << why;
        return file ? file->records : std::vector<adif::Fields>{};
    }

    std::unique_ptr<BNQsoLog> qsos;
};

// Twelve readings at 40 W and twelve at 60 W average 50 W. Were the 5 s pause counted, the mean
// would fall to about 27 W; were a neighbouring QSO counted, the peak would be 90 or 100 W. The
// highest SWR belongs to the second over, where 4 W of 60 W come back.
TEST_F(QsoLogTest, TheRecordCarriesThePowerMeasuredBetweenTimeOnAndTimeOff) {
    transmit(100.0f, 1.0f, 2.0);  // the QSO before
    receive(3.0);
    wsjtx::Qso qso;
    qso.onMilliseconds = nowMilliseconds();
    transmit(40.0f, 1.0f, 3.0);
    receive(5.0);
    transmit(60.0f, 4.0f, 3.0);
    qso.offMilliseconds = nowMilliseconds();
    receive(3.0);
    transmit(90.0f, 1.0f, 2.0);  // the QSO after
    // The message comes only after the next transmission, so the log has to pick its readings by
    // the QSO's times and not take the latest ones.
    hear(wsjtx::qsoLogged("WSJT-X", qso));
    EXPECT_TRUE(recordsInFile().empty()) << "written before WSJT-X's own ADIF could come";
    driver.advance(BNQsoLog::kAdifWaitSeconds);

    ASSERT_EQ(qsos->recent().size(), 1u);
    const BNQso& logged = qsos->recent().back();
    ASSERT_TRUE(logged.measured);
    EXPECT_FLOAT_EQ(logged.measured->averageWatts, 50.0f);
    EXPECT_FLOAT_EQ(logged.measured->peakWatts, 60.0f);
    const float swrMax = BNSwrOf(60.0f, 4.0f).value;
    EXPECT_FLOAT_EQ(logged.measured->swrMax.value_or(0.0f), swrMax);
    EXPECT_EQ(logged.call, "DL1ABC");
    EXPECT_EQ(logged.band, "20m");

    const auto records = recordsInFile();
    ASSERT_EQ(records.size(), 1u);
    const adif::Fields& record = records[0];
    EXPECT_EQ(adif::field(record, "TX_PWR"), "50.0");
    // The measured mean takes the place of the typed power in TX_PWR, and the typed value is kept
    // in a field of its own.
    EXPECT_EQ(adif::field(record, "APP_BRINTLE_TYPED_PWR"), "100");
    EXPECT_EQ(adif::field(record, "APP_BRINTLE_PEAK_PWR"), "60.0");
    char swrText[16];
    std::snprintf(swrText, sizeof swrText, "%.2f", swrMax);
    EXPECT_EQ(adif::field(record, "APP_BRINTLE_SWR_MAX"), swrText);
    EXPECT_EQ(adif::field(record, "CALL"), "DL1ABC");
    EXPECT_EQ(adif::field(record, "GRIDSQUARE"), "JO62");
    EXPECT_EQ(adif::field(record, "MODE"), "FT8");
    EXPECT_EQ(adif::field(record, "RST_SENT"), "-12");
    EXPECT_EQ(adif::field(record, "RST_RCVD"), "-08");
    EXPECT_EQ(adif::field(record, "QSO_DATE"), utcText(qso.onMilliseconds, "%Y%m%d"));
    EXPECT_EQ(adif::field(record, "TIME_ON"), utcText(qso.onMilliseconds, "%H%M%S"));
    EXPECT_EQ(adif::field(record, "TIME_OFF"), utcText(qso.offMilliseconds, "%H%M%S"));
    EXPECT_EQ(adif::field(record, "BAND"), "20m");
    EXPECT_EQ(adif::field(record, "FREQ"), "14.074000");
    EXPECT_EQ(adif::field(record, "STATION_CALLSIGN"), "G4XYZ");
    EXPECT_EQ(adif::field(record, "MY_GRIDSQUARE"), "IO91");
}

// WSJT-X sends its own ADIF right after the QSO Logged: one record, with
// its fields as it sent them and the measured power.
TEST_F(QsoLogTest, WsjtxsOwnAdifIsWrittenOnceWithTheMeasuredPower) {
    wsjtx::Qso qso;
    qso.onMilliseconds = nowMilliseconds();
    transmit(25.0f, 0.5f, 2.0);
    qso.offMilliseconds = nowMilliseconds();
    receive(4.0);
    // The number after each colon is the length of the value, as in call:6 for DL1ABC, and has to
    // be changed with it. The frequency differs on purpose from the 14.074000 of the QSO Logged,
    // so the record shows which message it was made from.
    const std::string adifText =
        "\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n<call:6>DL1ABC <gridsquare:4>JO62 <mode:3>FT8 "
        "<rst_sent:3>-12 <rst_rcvd:3>-08 <qso_date:8>20260921 <time_on:6>141320 <qso_date_off:8>20260921 "
        "<time_off:6>141325 <band:3>20m <freq:9>14.075500 <station_callsign:5>G4XYZ <my_gridsquare:4>IO91 "
        "<tx_pwr:3>100 <contest_id:7>WW-DIGI <EOR>";
    hear(wsjtx::qsoLogged("WSJT-X", qso));
    hear(wsjtx::loggedAdif("WSJT-X", adifText));
    // Twice the wait, so that a second record written when the first wait runs out would be seen.
    driver.advance(BNQsoLog::kAdifWaitSeconds * 2);

    const auto records = recordsInFile();
    ASSERT_EQ(records.size(), 1u) << "the QSO Logged and the Logged ADIF are one QSO";
    EXPECT_EQ(adif::field(records[0], "FREQ"), "14.075500") << "WSJT-X's own field";
    EXPECT_EQ(adif::field(records[0], "CONTEST_ID"), "WW-DIGI");
    EXPECT_EQ(adif::field(records[0], "TX_PWR"), "25.0");
    EXPECT_EQ(adif::field(records[0], "APP_BRINTLE_TYPED_PWR"), "100");
    EXPECT_EQ(records[0].front().first, "CALL") << "in WSJT-X's order";

    // A Logged ADIF alone (a program that sends no QSO Logged) is measured by its own times.
    const std::int64_t on = nowMilliseconds();
    transmit(30.0f, 0.5f, 2.0);
    hear(wsjtx::loggedAdif("JTDX", "<call:5>K1ABC <qso_date:8>" + utcText(on, "%Y%m%d") + " <time_on:6>" +
                                       utcText(on, "%H%M%S") + " <time_off:6>" + utcText(nowMilliseconds(), "%H%M%S") +
                                       " <tx_pwr:2>50 <EOR>"));
    // The clock is not advanced before this read: a Logged ADIF with no QSO Logged before it is
    // written at once.
    const auto both = recordsInFile();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(adif::field(both[1], "TX_PWR"), "30.0");
    EXPECT_EQ(adif::field(both[1], "APP_BRINTLE_TYPED_PWR"), "50");
}

// Times that cannot be a QSO's, and a QSO logged long after it was made:
// kept, with none measured and the typed power left in TX_PWR; only the
// bad input is said at level 1. The transmission just before the message
// is within each of these windows or near it, so a measurement would show.
TEST_F(QsoLogTest, BadTimesAndNoTransmissionMeanNoneMeasured) {
    platform::UserDefaults::standard().setObject(1, "loggingLevel");
    struct Case {
        const char* what;
        // Both are counted back from the moment of the message, so a negative value lies ahead of
        // it: -600 is ten minutes in the future.
        double onSecondsAgo;
        double offSecondsAgo;
        const char* said;  // none: nothing at level 1
    };
    const std::vector<Case> cases{
        {"off before on", 0.0, 20.0, "its time off is before its time on"},
        {"in the future", 10.0, -600.0, "its time off is in the future"},
        {"hours long", 3 * 3600.0, 0.0, "it lasted 3.0 hours"},
        {"logged by hand later", 600.0, 540.0, nullptr},
    };
    // Puts the earliest time on, three hours before its message, after the start of the virtual
    // clock.
    receive(3 * 3600.0 + 20.0);
    for (const Case& c : cases) {
        transmit(50.0f, 1.0f, 2.0);
        // Earlier cases have already logged this line, so the silent case is judged by the count
        // not rising.
        const std::size_t before = log.count("recorded with no power measured");
        wsjtx::Qso qso;
        // Only the case whose name begins with 'l' gets the call LATER; the log lines checked
        // below name BAD, so a new bad case must not begin with that letter.
        qso.dxCall = c.what[0] == 'l' ? "LATER" : "BAD";
        qso.onMilliseconds = nowMilliseconds() - static_cast<std::int64_t>(c.onSecondsAgo * 1000);
        qso.offMilliseconds = nowMilliseconds() - static_cast<std::int64_t>(c.offSecondsAgo * 1000);
        hear(wsjtx::qsoLogged("WSJT-X", qso));
        driver.advance(BNQsoLog::kAdifWaitSeconds);
        ASSERT_FALSE(qsos->recent().empty()) << c.what;
        EXPECT_FALSE(qsos->recent().back().measured) << c.what << ": measured";
        EXPECT_EQ(adif::field(recordsInFile().back(), "TX_PWR"), "100") << c.what;
        EXPECT_FALSE(adif::field(recordsInFile().back(), "APP_BRINTLE_PEAK_PWR")) << c.what;
        if (c.said) {
            EXPECT_THAT(log.text(), testing::HasSubstr("the QSO with 'BAD' is recorded with no power measured: " +
                                                       std::string(c.said)))
                << c.what;
        } else {
            EXPECT_EQ(log.count("recorded with no power measured"), before) << c.what << " said at level 1";
        }
    }
    EXPECT_EQ(recordsInFile().size(), cases.size());
}

TEST_F(QsoLogTest, AFloodOfLoggedQsosIsBoundedAndSaidOnce) {
    platform::UserDefaults::standard().setObject(1, "loggingLevel");
    wsjtx::Qso qso;
    qso.onMilliseconds = nowMilliseconds();
    qso.offMilliseconds = nowMilliseconds();
    // The clock stands still in this loop, so all 100 fall within the same minute. Each has its
    // own call, which shows below that the first ones were kept and the later ones dropped.
    for (int i = 0; i < 100; ++i) {
        qso.dxCall = "F" + std::to_string(i);
        hear(wsjtx::qsoLogged("WSJT-X", qso));
    }
    driver.advance(BNQsoLog::kAdifWaitSeconds);
    EXPECT_EQ(recordsInFile().size(), BNQsoLog::kMostQsosPerMinute);
    EXPECT_EQ(qsos->droppedQsos(), 100u - BNQsoLog::kMostQsosPerMinute);
    EXPECT_EQ(log.count("QSOs logged in a minute"), 1u) << log.text();
    EXPECT_EQ(qsos->recent().back().call, "F" + std::to_string(BNQsoLog::kMostQsosPerMinute - 1));

    // Once a minute has passed the limit no longer holds back a new QSO. This one still has the
    // times of the flood; only its call is new.
    driver.advance(60.0);
    qso.dxCall = "CALM";
    hear(wsjtx::qsoLogged("WSJT-X", qso));
    driver.advance(BNQsoLog::kAdifWaitSeconds);
    EXPECT_EQ(qsos->recent().back().call, "CALM") << "not taken after the flood ended";
}

}  // namespace
