// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "model/BNReadingLabels.h"
#include "rig/BNRigctldClient.h"
#include "station/BNBandRecorder.h"
#include "station/BNBandStore.h"
#include "support/FreePort.h"
#include "support/PeerLoop.h"
#include "support/RigctldConnection.h"
#include "support/RigctldProcess.h"
#include "StationFixture.h"

namespace {

// The station keeping band records in a file of the test's home, on the
// virtual clock; no radio, so transmitting is forward power at the alarm's
// minimum (1.4 W at the fixture's 140 W full scale).
class BandRecordsTest : public StationFixture {
protected:
    // A failed read is reported with its reason and becomes an empty table, so a caller's size
    // assertion stops the test before it indexes a row.
    std::vector<BNBandStore::Summary> table() {
        std::string problem;
        auto summaries = station->bandTable(problem);
        EXPECT_TRUE(summaries) << problem;
        return summaries.value_or(std::vector<BNBandStore::Summary>{});
    }
    // Runs the fixture's cycle() repeatedly at one power level. A cycle is a quarter of a second
    // of virtual time, so 20 of them make the 5 s write interval. The defaults, 60 W forward and 5
    // W reverse, are an SWR of about 1.81.
    void cycles(int count, float forward = 60.0f, float reverse = 5.0f) {
        for (int i = 0; i < count; ++i) cycle(forward, reverse);
    }

    // The home belongs to the base fixture, which is built before this member, so its root is
    // there to use.
    std::string path = (home.root() / BNBandStore::kFileName).string();
};

TEST_F(BandRecordsTest, OnlyReadingsWhileTransmittingAreKeptAndUnderUnknownWithoutARadio) {
    station->keepBandRecords(path);
    cycle(1.0f, 0.1f);    // below the minimum: the meter's noise
    cycle(60.0f, 70.0f);  // reversed: no SWR
    cycle(0.0f, 0.0f);
    cycles(3, 60.0f, 5.0f);
    cycle(100.0f, 20.0f);
    // Seven cycles are 1.75 s, less than a write interval, so the table has to cover readings that
    // no timed write has put in the file yet.
    const auto summaries = table();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].band, "unknown");
    // The three readings at 60 W and the one at 100 W; the weak, the reversed and the zero one
    // leave no trace in the count or the extremes.
    EXPECT_EQ(summaries[0].tally.samples, 4);
    // The tally holds doubles while BNSwrValue works on floats, so both are compared at float
    // precision. The lowest is about 1.81 and the highest about 2.62.
    EXPECT_FLOAT_EQ(static_cast<float>(summaries[0].tally.swrLowest), BNSwrValue(60.0f, 5.0f));
    EXPECT_FLOAT_EQ(static_cast<float>(summaries[0].tally.swrHighest), BNSwrValue(100.0f, 20.0f));
    EXPECT_FLOAT_EQ(static_cast<float>(summaries[0].lastSwr), BNSwrValue(100.0f, 20.0f));
    EXPECT_DOUBLE_EQ(summaries[0].tally.forwardHighestWatts, 100.0);
    std::string problem;
    EXPECT_TRUE(station->bandBins("unknown", problem)->empty()) << "no frequency, no bins";
}

TEST_F(BandRecordsTest, ReadingsAreWrittenOnceAnIntervalAndTheRestWhenTheStationGoes) {
    station->keepBandRecords(path);
    // This pointer belongs to the station, so it may not be used after station.reset() below.
    const auto* recorder = station->bandRecorder();
    cycles(19);  // 4.75 s
    EXPECT_EQ(recorder->samplesWritten(), 0);
    // The file itself appears with the first write; asking for records to be kept does not create
    // it.
    EXPECT_FALSE(std::filesystem::exists(path)) << "written before the interval";
    cycles(1);
    EXPECT_EQ(recorder->samplesWritten(), 20) << "one write at the interval";
    cycles(7);
    EXPECT_EQ(recorder->samplesWritten(), 20);
    EXPECT_EQ(recorder->samplesWaiting(), 7);
    // Destroying the station has to write the 7 waiting readings. The file is then opened
    // independently, and 20 + 7 = 27 must be in it.
    station.reset();
    BNBandStore::Failure failure;
    auto store = BNBandStore::open(path, BNBandStore::Access::readOnly, failure);
    ASSERT_TRUE(store) << failure.text;
    EXPECT_EQ(store->summaries(failure)->at(0).tally.samples, 27) << "what waited is lost at the end";
}

// Debian's rigctld with its dummy radio: its PTT says when the station
// transmits, its frequency gives the band and the bin.
TEST_F(BandRecordsTest, WithARadioItsPttSaysWhenAndItsFrequencyGivesTheBandAndTheBin) {
    if (!RigctldProcess::isInstalled()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    const int port = freePort();
    RigctldProcess rigctld(port);
    ASSERT_TRUE(rigctld.isRunning());
    // A second connection to the same rigctld plays the operator at the radio, so the station
    // learns of changes through its own client and not from the test.
    RigctldConnection operatorSide(port);
    // "F" sets the frequency in hertz and "T" the PTT; "RPRT 0" is rigctld's answer for success.
    ASSERT_EQ(operatorSide.ask("F 14074000"), "RPRT 0");
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    station->keepBandRecords(path);
    station->setRigctld(std::make_shared<BNRigctldClient>(BNRigctldAddress{"127.0.0.1", port}));
    PeerLoop peers(driver);
    // Both values must have arrived before any power is shown, or the first readings could be
    // filed without the right band.
    ASSERT_TRUE(peers.runUntil([&] { return station->transmitting() == true && station->frequency() == 14'074'000; }, 3.0))
        << log.text();
    cycles(4);
    // The station must have seen the PTT go off before the next cycles. Those still show 60 W, so
    // a count that stays at 4 proves that the radio's word outranks the power meter.
    ASSERT_EQ(operatorSide.ask("T 0"), "RPRT 0");
    ASSERT_TRUE(peers.runUntil([&] { return station->transmitting() == false; }, 3.0));
    cycles(4);  // power on the meter, but the radio says it does not transmit
    const auto summaries = table();
    // The client is taken off before the assertions that can return early, because the station
    // lives in the fixture and outlasts this function's rigctld.
    station->setRigctld(nullptr);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].band, "20m");
    EXPECT_EQ(summaries[0].tally.samples, 4);
    EXPECT_EQ(summaries[0].lastFrequencyHertz, 14'074'000);
    std::string problem;
    const auto bins = station->bandBins("20m", problem);
    ASSERT_TRUE(bins) << problem;
    ASSERT_EQ(bins->size(), 1u);
    // 14,074,000 Hz rounded down to a multiple of 10 kHz gives the bin's lower edge.
    EXPECT_EQ((*bins)[0].lowHertz, 14'070'000);
    EXPECT_EQ((*bins)[0].tally.samples, 4);
}

// A month of 20m at 1.4, then SWR 3.7 on the radio's 20m: one drift line
// and the "drift" notice; with a margin that takes it in, one line again.
TEST_F(BandRecordsTest, ABandAboveItsMonthsMedianIsADriftToldOnceEachWay) {
    if (!RigctldProcess::isInstalled()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    // The seeded month is laid out backwards from the real clock, so that it falls in the 30 days
    // before the present hour.
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    {
        // The store lives in this block so that it is closed before the station opens the same
        // file.
        BNBandStore::Failure failure;
        auto store = BNBandStore::open(path, BNBandStore::Access::readWrite, failure);
        ASSERT_TRUE(store) << failure.text;
        BNBandChanges month;
        // One reading a day gives 20 hour rows, each with a mean of 1.4, and so a median of 1.4.
        // The youngest is a day old and cannot count as part of the last hour.
        for (int day = 1; day <= 20; ++day) month.add("20m", 14'074'000, 1.4, 100.0, nowMs - day * 86'400'000LL);
        ASSERT_TRUE(store->write(month, nowMs, false, failure)) << failure.text;
    }
    const int port = freePort();
    RigctldProcess rigctld(port);
    ASSERT_TRUE(rigctld.isRunning());
    RigctldConnection operatorSide(port);
    ASSERT_EQ(operatorSide.ask("F 14074000"), "RPRT 0");
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    station->keepBandRecords(path);
    int notices = 0;
    // The observer captures a local by reference, hence the removeObserver() before the function
    // ends.
    station->addDidChangeObserver(this, kBNPropertyDrift, [&] { ++notices; });
    station->setRigctld(std::make_shared<BNRigctldClient>(BNRigctldAddress{"127.0.0.1", port}));
    PeerLoop peers(driver);
    ASSERT_TRUE(peers.runUntil([&] { return station->transmitting() == true && station->band() == "20m"; }, 3.0));
    // Holds 60 W forward and the given reverse power for that many seconds, setting the meter
    // again at each step while the loop also serves the connection to rigctld.
    const auto transmit = [&](double seconds, float reverse) {
        peers.live(seconds, [&] {
            model->setForwardValue(60.0f);
            model->setReverseValue(reverse);
        }, 0.05);  // small steps: rigctld answers in real time
    };
    // Six seconds take in one write interval. The reflection coefficient is sqrt(20 / 60) = 0.577,
    // so the SWR is 1.577 / 0.423 = 3.73, which is 2.33 above the median.
    transmit(6.0, 20.0f);  // SWR 3.7
    EXPECT_EQ(log.count("SWR drift on 20m: 3.73 over the last hour of transmitting, above its 30-day median 1.40"), 1u)
        << log.text();
    EXPECT_EQ(station->driftingBands(), std::vector<std::string>{"20m"});
    EXPECT_EQ(notices, 1);
    // Two more intervals with the same SWR must add neither a log line nor a notice.
    transmit(10.0, 20.0f);
    EXPECT_EQ(log.count("SWR drift on 20m"), 1u) << "said again";
    // The SWR stays at 3.73 and the margin changes: 2.33 is over the default 0.5 but under 3.0, so
    // the next judging ends the drift. This shows that the setting is read again while the station
    // runs.
    platform::UserDefaults::standard().setObject(3.0, kBNSettingDriftMargin);
    transmit(5.5, 20.0f);
    EXPECT_EQ(log.count("SWR on 20m is back near its 30-day median: 3.73 over the last hour, median 1.40"), 1u)
        << log.text();
    EXPECT_TRUE(station->driftingBands().empty());
    EXPECT_EQ(notices, 2);
    station->removeObserver(this);
    station->setRigctld(nullptr);
}

// A margin edited by hand that cannot be one reads as the default, said once.
TEST_F(BandRecordsTest, ADriftMarginOutsideItsRangeReadsAsTheDefault) {
    auto& defaults = platform::UserDefaults::standard();
    const struct {
        platform::UserDefaults::Value stored;
        double read;
    } cases[] = {{0.8, 0.8}, {0.05, 0.05}, {10.0, 10.0}, {0.0, 0.5}, {-1.0, 0.5}, {10.5, 0.5}, {"1.0", 0.5}, {true, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        defaults.setObject(c.stored, kBNSettingDriftMargin);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(kBNSettingDriftMargin), c.read);
    }
}

// What goes wrong with the file: said once, never per write; the station
// goes on; the file stays as it was; a lock that goes loses nothing.
struct FileFault {
    const char* name;
    // Prepares the path before the station is told to keep records there.
    std::function<void(const std::string& path)> make;
    // Text that must appear exactly once on stderr, however many writes fail.
    const char* said;
    // A page limit handed to keepBandRecords(), which makes the database full without filling a
    // disk; without a value no limit is passed.
    std::optional<int> maxPages;
    // Set where the fault can be lifted during the test. The file is then expected to change, so
    // its bytes are not compared.
    bool mends = false;
};

// Kept outside the test because the lock is taken in a fault's make step and must hold until the
// test releases it many cycles later.
sqlite3* locker = nullptr;

void makeRecords(const std::string& path) {
    BNBandStore::Failure failure;
    auto store = BNBandStore::open(path, BNBandStore::Access::readWrite, failure);
    BNBandChanges changes;
    for (int i = 0; i < 300; ++i) changes.add("20m", 14'000'000 + i * 1000, 1.5, 50.0, 1'780'272'000'000 + i);
    ASSERT_TRUE(store->write(changes, 1'780'272'000'000, false, failure)) << failure.text;
}

// A file of years of records (or one made to be large): the old rows go a
// bounded slice a turn, never all in the turn of a write, and the recent ones stay.
TEST_F(BandRecordsTest, AMillionOldRowsArePrunedABoundedSliceATurn) {
    constexpr int kOldRows = 1'000'000;
    {
        BNBandStore::Failure failure;
        // Opening the store once creates the tables, and it is closed again at once; the rows then
        // go in through plain SQLite, which is far quicker than through the store.
        ASSERT_TRUE(BNBandStore::open(path, BNBandStore::Access::readWrite, failure)) << failure.text;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // i % 20 picks one of 20 bands and i / 20 the hour, so a band gets hours 0 to 49,999 and
        // no pair repeats. Hour 49,999 is less than six years after 1970, so all these rows are
        // long past keeping.
        ASSERT_EQ(sqlite3_exec(db,
                               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999) "
                               "INSERT INTO band_hours SELECT 'b' || (i % 20), i / 20, 1, 1.5, 1.5, 1.5, 10.0, 0 FROM n",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Counts through a connection of its own, which sees what has been committed. A failed query
    // gives -1, which no real count can be.
    const auto hourRows = [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM band_hours", -1, &count, nullptr);
        const std::int64_t rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
        sqlite3_finalize(count);
        sqlite3_close(db);
        return rows;
    };
    // The recorder is used here without a station, on the test's run loop, so the test decides
    // when each turn happens.
    BNBandRecorder recorder(path, driver.runLoop());
    recorder.add("20m", 14'074'000, 1.5, 50.0, std::chrono::system_clock::now());
    ASSERT_TRUE(recorder.writeNow()) << recorder.problem();
    // Right after the write the million old rows and the new one are all there; the write has only
    // left pruning to be done.
    EXPECT_EQ(hourRows(), kOldRows + 1) << "old rows were dropped in the write's own turn";
    std::int64_t turns = 0;
    // "before" is taken ahead of each turn, so the difference is what that one turn removed. The
    // loop ends when the recorder says it has finished.
    for (std::int64_t before = recorder.rowsPruned(); recorder.isPruning(); before = recorder.rowsPruned(), ++turns) {
        driver.runLoop().runDueCalls();
        ASSERT_LE(recorder.rowsPruned() - before, BNBandRecorder::kPruneRowsPerTurn);
    }
    EXPECT_EQ(recorder.rowsPruned(), kOldRows);
    // With at most kPruneRowsPerTurn rows a turn, the million cannot have gone in fewer turns than
    // this quotient.
    EXPECT_GE(turns, kOldRows / BNBandRecorder::kPruneRowsPerTurn);
    EXPECT_EQ(hourRows(), 1) << "the recent row is kept";
}

TEST_F(BandRecordsTest, ALockedFullCorruptOrHostileFileIsSaidOnceAndLeftAsItIs) {
    const FileFault faults[] = {
        {"locked by another process", [](const std::string& at) {
             makeRecords(at);
             sqlite3_open(at.c_str(), &locker);
             // The open transaction keeps other connections from writing until the COMMIT further
             // down.
             ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
         }, "database is locked", std::nullopt, true},
        {"full", [](const std::string&) {}, "database or disk is full", 3},
        {"garbage over all of it", [](const std::string& at) { TemporaryHome::writeFile(at, std::string(20000, 'x')); },
         "file is not a database"},
        {"garbage over its pages", [](const std::string& at) {
             makeRecords(at);
             std::string content = TemporaryHome::readFile(at);
             ASSERT_GT(content.size(), 8192u);
             // The first 4096 bytes, with SQLite's header, stay intact. The file still passes as a
             // database and fails when its later pages are read, unlike the case above, where the
             // header is garbage too.
             content.replace(4096, content.size() - 4096, content.size() - 4096, 'x');
             TemporaryHome::writeFile(at, content);
         }, "malformed"},
        {"a symlink", [](const std::string& at) {
             TemporaryHome::writeFile(at + ".elsewhere", "precious");
             std::filesystem::create_symlink(at + ".elsewhere", at);
         }, "is a symbolic link"},
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "is not a regular file"},
    };
    int number = 0;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        CapturedStderr said;
        // Each fault gets a numbered file of its own, so nothing carries over from the one before.
        const std::string at = (home.root() / std::to_string(++number)).string();
        fault.make(at);
        // symlink_status looks at the entry itself and not at what a link points to.
        const auto type = std::filesystem::symlink_status(at).type();
        // Only a regular file is read: opening a FIFO that has no writer would block the test.
        const std::string before = type == std::filesystem::file_type::regular ? TemporaryHome::readFile(at) : "";
        station->keepBandRecords(at, fault.maxPages);
        const std::size_t historyBefore = station->history().size();
        // 80 cycles are 20 s, or four write intervals, so a message repeated at each failed write
        // would be counted more than once.
        for (int i = 0; i < 4; ++i) cycles(20, 60.0f, 5.0f + static_cast<float>(i));
        EXPECT_EQ(said.count(fault.said), 1u) << said.text();
        // Counts any line about the band records, so a second message in different words fails as
        // well.
        EXPECT_EQ(said.count("band records"), 1u) << said.text();
        EXPECT_EQ(station->history().size(), historyBefore + 80) << "the station stopped";
        // The "full" case starts with no file, so there is no earlier type to compare.
        if (type != std::filesystem::file_type::not_found) {
            EXPECT_EQ(std::filesystem::symlink_status(at).type(), type) << "replaced";
        }
        if (!fault.mends && type == std::filesystem::file_type::regular) {
            EXPECT_TRUE(TemporaryHome::readFile(at) == before) << "changed";
        }
        if (fault.mends) {
            // Ending the transaction and closing the connection frees the file. The next interval
            // must write the 80 readings held back and the 20 new ones, 100 in all.
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
            cycles(20);
            EXPECT_EQ(said.count("the band records are written again"), 1u) << said.text();
            EXPECT_EQ(station->bandRecorder()->samplesWritten(), 100) << "readings lost while it was locked";
        }
        station->keepBandRecords(at + ".next");  // the next case's recorder, without what this one kept
    }
}

}  // namespace
