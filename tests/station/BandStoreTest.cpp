// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rig/BNBandPlan.h"
#include "station/BNBandChanges.h"
#include "station/BNBandStore.h"
#include "support/ChildProcess.h"
#include "support/EndsInAChild.h"
#include "support/TemporaryHome.h"

namespace {

// Tests the band store against real SQLite files: what is written comes back as a table by band
// and as frequency bins, old rows are pruned, and entries that are not its own file are refused
// unchanged. The fixture gives each test a temporary home and helpers that open the store, write a
// batch of changes and read the table. Times are passed in as milliseconds, so a year of records
// needs no waiting. The last test stands apart from the fixture: it kills a separate writer
// process and inspects the file with plain SQLite.
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
// 2026-06-01T00:00:00Z
constexpr std::int64_t kStartMs = 1'780'272'000'000;

// Holds the temporary folder and the path of the store in it; tests may change the path before
// they open anything.
class BandStoreTest : public ::testing::Test {
protected:
    // A failed open is reported here but does not stop the test, so callers assert the pointer
    // themselves before using it.
    std::unique_ptr<BNBandStore> open() {
        BNBandStore::Failure failure;
        auto store = BNBandStore::open(path, BNBandStore::Access::readWrite, failure);
        EXPECT_TRUE(store) << failure.text;
        return store;
    }
    // An ASSERT leaves only the function it stands in, so after a failed write the test is marked
    // as failed but runs on.
    void write(BNBandStore& store, const BNBandChanges& changes, std::int64_t nowMs, bool prune = false) {
        BNBandStore::Failure failure;
        ASSERT_TRUE(store.write(changes, nowMs, prune, failure)) << failure.text;
    }
    // Turns a failed read into a reported failure and an empty table, so that callers can assert
    // its size before indexing.
    std::vector<BNBandStore::Summary> table(const BNBandStore& store) {
        BNBandStore::Failure failure;
        auto summaries = store.summaries(failure);
        EXPECT_TRUE(summaries) << failure.text;
        return summaries.value_or(std::vector<BNBandStore::Summary>{});
    }

    TemporaryHome home;
    // Uses home in its initializer, so it must stay declared after it: members are initialized in
    // order of declaration.
    std::string path = (home.root() / BNBandStore::kFileName).string();
};

TEST_F(BandStoreTest, ReadingsComeBackAsTheTableAndTheBinsAcrossWrites) {
    auto store = open();
    ASSERT_TRUE(store);
    BNBandChanges first;
    // The first two readings share the bin from 14,070,000 Hz although they are 5,999 Hz apart;
    // 14,080,000 below starts the next bin.
    first.add("20m", 14'074'000, 1.5, 90.0, kStartMs);
    first.add("20m", 14'079'999, 1.7, 100.0, kStartMs + 1000);
    first.add("80m", 3'573'000, 2.0, 50.0, kStartMs + 2000);
    first.add("unknown", std::nullopt, 1.2, 10.0, kStartMs + 3000);
    write(*store, first, kStartMs + 3000);
    BNBandChanges second;  // the next hour: a row of its own, the same bin updated in place
    second.add("20m", 14'070'000, 1.3, 80.0, kStartMs + kHourMs);
    second.add("20m", 14'080'000, 2.5, 70.0, kStartMs + kHourMs + 1000);
    write(*store, second, kStartMs + kHourMs + 1000);

    const auto summaries = table(*store);
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0].band, "80m") << "lowest frequency first";
    EXPECT_EQ(summaries[1].band, "20m");
    EXPECT_EQ(summaries[2].band, "unknown");
    const auto& twenty = summaries[1];
    EXPECT_EQ(twenty.tally.samples, 4);
    EXPECT_DOUBLE_EQ(twenty.tally.swrLowest, 1.3);
    EXPECT_DOUBLE_EQ(twenty.tally.swrHighest, 2.5);
    EXPECT_DOUBLE_EQ(twenty.tally.meanSwr(), (1.5 + 1.7 + 1.3 + 2.5) / 4);
    EXPECT_DOUBLE_EQ(twenty.tally.forwardHighestWatts, 100.0);
    // Time, SWR and frequency must all come from the last reading of the later write, though the
    // highest power came from the first.
    EXPECT_EQ(twenty.tally.lastSeenMs, kStartMs + kHourMs + 1000);
    EXPECT_DOUBLE_EQ(twenty.lastSwr, 2.5);
    EXPECT_EQ(twenty.lastFrequencyHertz, 14'080'000);
    ASSERT_TRUE(twenty.medianSwr);
    // The first hour averages (1.5 + 1.7) / 2 = 1.6 and the second (1.3 + 2.5) / 2 = 1.9, so the
    // median of the two is 1.75.
    EXPECT_DOUBLE_EQ(*twenty.medianSwr, (1.6 + 1.9) / 2) << "the median of the two hours' means";

    BNBandStore::Failure failure;
    const auto bins = store->bins("20m", failure);
    ASSERT_TRUE(bins) << failure.text;
    ASSERT_EQ(bins->size(), 2u);
    EXPECT_EQ((*bins)[0].lowHertz, 14'070'000);
    EXPECT_EQ((*bins)[0].tally.samples, 3) << "14.070 to 14.079999 MHz are one bin";
    EXPECT_DOUBLE_EQ((*bins)[0].tally.swrLowest, 1.3);
    EXPECT_DOUBLE_EQ((*bins)[0].tally.swrHighest, 1.7);
    EXPECT_EQ((*bins)[1].lowHertz, 14'080'000);
    EXPECT_EQ((*bins)[1].tally.samples, 1);
    const auto noBins = store->bins("unknown", failure);
    ASSERT_TRUE(noBins);
    EXPECT_TRUE(noBins->empty()) << "no frequency, no bins";
}

TEST_F(BandStoreTest, TheFileIsReopenedWithItsRecordsAndReadableAlongsideTheWriter) {
    {
        // This store is closed at the end of the block, so the next open() has to find the record
        // in the file.
        auto store = open();
        ASSERT_TRUE(store);
        BNBandChanges changes;
        changes.add("40m", 7'074'000, 1.4, 40.0, kStartMs);
        write(*store, changes, kStartMs);
    }
    auto writer = open();
    ASSERT_TRUE(writer);
    BNBandStore::Failure failure;
    // The reader is opened before the second write, so the test shows that an open reader is not
    // tied to the state it first found.
    auto reader = BNBandStore::open(path, BNBandStore::Access::readOnly, failure);
    ASSERT_TRUE(reader) << failure.text;
    BNBandChanges more;
    more.add("40m", 7'074'000, 1.6, 40.0, kStartMs + 1000);
    write(*writer, more, kStartMs + 1000);
    const auto summaries = table(*reader);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].tally.samples, 2) << "the reader sees the writer's last commit";
}

// A folder this process cannot write: read-only bound over itself in a
// mount namespace of its own when it runs as root (whom modes do not stop).
bool makeUnwritable(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return ::chmod(folder.c_str(), 0555) == 0;
    // The mounts are first made private so that the change stays inside this namespace. The folder
    // is then bound onto itself and remounted read-only in a second step, since Linux ignores the
    // read-only flag on the bind itself. The namespace goes away with the process, so this must
    // run in a child.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// --bands on a store in a folder it cannot write (a read-only state folder,
// another user's files): SQLite cannot make its shared-memory file beside a
// WAL file, yet the records are all there to read.
TEST_F(BandStoreTest, ARecordInAFolderThatCannotBeWrittenIsRead) {
    const auto folder = home.root() / "read only";
    std::filesystem::create_directories(folder);
    // ?, # and % have a meaning in SQLite's URI file names, so a store that opens by URI must
    // escape them to reach this file.
    path = (folder / "bands?#%.sqlite3").string();
    {
        auto store = open();
        ASSERT_TRUE(store);
        BNBandChanges changes;
        changes.add("40m", 7'074'000, 1.4, 40.0, kStartMs);
        write(*store, changes, kStartMs);
    }
    // SQLite folds the log into the main file and deletes it when the last connection closes, so
    // the reader needs the main file alone.
    ASSERT_FALSE(std::filesystem::exists(path + "-wal")) << "the log was kept after the last writer closed";
    // Lies outside the folder, which the child can no longer write to. A failed expectation in a
    // child would not reach this process, so the result travels as text.
    const auto seen = home.root() / "seen";
    EXPECT_TRUE(endsInAChild([&] {
        // Stands if makeUnwritable() fails, so the comparison below then shows that the setup was
        // at fault and not the store.
        std::string said = "the folder could not be made read-only";
        if (makeUnwritable(folder)) {
            BNBandStore::Failure failure;
            const auto store = BNBandStore::open(path, BNBandStore::Access::readOnly, failure);
            const auto summaries = store ? store->summaries(failure) : std::nullopt;
            said = summaries ? std::to_string(summaries->size()) + " " + (*summaries)[0].band + " " +
                                   std::to_string((*summaries)[0].tally.samples)
                             : failure.text;
        }
        TemporaryHome::writeFile(seen, said);
    }));
    ::chmod(folder.c_str(), 0700);
    // One band in the table, its name, and its single reading.
    EXPECT_EQ(TemporaryHome::readFile(seen), "1 40m 1");
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
}

TEST_F(BandStoreTest, RowsOlderThanTheKeptDaysGoWithAPruningWrite) {
    auto store = open();
    ASSERT_TRUE(store);
    BNBandChanges old;
    old.add("15m", 21'074'000, 3.0, 50.0, kStartMs);
    write(*store, old, kStartMs);
    BNBandChanges recent;
    // One day beyond the kept days, counted from the old reading.
    const std::int64_t later = kStartMs + (BNBandStore::kKeptDays + 1) * kDayMs;
    recent.add("20m", 14'074'000, 1.5, 50.0, later);
    write(*store, recent, later, false);
    EXPECT_EQ(table(*store).size(), 2u) << "nothing goes without pruning";
    // An empty batch is enough to prune, so old rows can go even when there is nothing new to
    // store.
    write(*store, BNBandChanges(), later, true);
    const auto summaries = table(*store);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].band, "20m");
    BNBandStore::Failure failure;
    EXPECT_TRUE(store->bins("15m", failure)->empty()) << "a bin not seen for as long goes too";
}

// The worst a year can bring: every hour of it on every band of every
// region, "out of band" and "unknown" too, and every 10 kHz bin of every
// band, written a day at a time with pruning.
TEST_F(BandStoreTest, AYearOfTransmittingOnEveryBandAndEveryBinStaysUnder50MB) {
    std::map<std::string, std::vector<std::int64_t>> binsOfBand;
    for (int region = 1; region <= 3; ++region) {
        // Starts on a multiple of 10 kHz and steps by the bin width, so each value is the lower
        // edge of its bin.
        for (std::int64_t hertz = 130'000; hertz <= 451'000'000; hertz += BNBandChanges::kBinHertz) {
            const std::string band = BNBandPlan::bandOf(hertz, region);
            if (band == BNBandPlan::kOutOfBand) continue;
            auto& bins = binsOfBand[band];
            // Regions share most of a band's range, so a bin met again in another region is not
            // listed twice.
            if (std::find(bins.begin(), bins.end(), hertz) == bins.end()) bins.push_back(hertz);
        }
    }
    std::size_t binCount = 0;
    for (const auto& [band, bins] : binsOfBand) binCount += bins.size();
    // Guards the measurement: with few or no bins from the band plan, the size limit would be met
    // without proving anything.
    ASSERT_GT(binCount, 4000u);
    auto store = open();
    ASSERT_TRUE(store);
    for (int day = 0; day < 366; ++day) {
        BNBandChanges changes;
        for (int hour = 0; hour < 24; ++hour) {
            const std::int64_t when = kStartMs + day * kDayMs + hour * kHourMs;
            // Hours since the start, from 0 to 8783. Taken modulo the number of bins, it walks
            // through a band's bins one an hour and begins again at the end.
            const std::size_t sample = static_cast<std::size_t>(day * 24 + hour);
            for (const auto& [band, bins] : binsOfBand) {
                // Every bin of the band comes round in the year.
                changes.add(band, bins[sample % bins.size()], 1.0 + static_cast<double>(sample % 200) / 100.0, 100.0, when);
            }
            changes.add(BNBandPlan::kOutOfBand, std::nullopt, 1.5, 100.0, when);
            changes.add(BNBandStore::kUnknownBand, std::nullopt, 1.5, 100.0, when);
        }
        // Stamped with the end of the day just filled, so pruning runs once for each day, with the
        // clock moving forward.
        write(*store, changes, kStartMs + (day + 1) * kDayMs, true);
    }
    const auto summaries = table(*store);
    // The two extra rows are the out-of-band and unknown entries, which have no frequency and
    // therefore no bins.
    EXPECT_EQ(summaries.size(), binsOfBand.size() + 2);
    std::size_t binsKept = 0;
    for (const auto& [band, bins] : binsOfBand) {
        BNBandStore::Failure failure;
        binsKept += store->bins(band, failure)->size();
    }
    EXPECT_EQ(binsKept, binCount) << "every bin is one row, updated in place";
    store.reset();  // checkpoints the log into the file
    std::uintmax_t bytes = std::filesystem::file_size(path);
    // The log and shared-memory files count towards the limit if they are still there.
    for (const char* suffix : {"-wal", "-shm"}) {
        if (std::filesystem::exists(path + suffix)) bytes += std::filesystem::file_size(path + suffix);
    }
    std::printf("a year on %zu bands and %zu bins: %.1f MB\n", summaries.size(), binCount, static_cast<double>(bytes) / 1e6);
    EXPECT_LT(bytes, 50u * 1000 * 1000);
}

// One kind of entry that may lie at the store's path: make puts it there, and said is a part of
// the reason that open() must give.
struct HostileEntry {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* said;
};

TEST_F(BandStoreTest, AnEntryThatIsNotOurFileIsRefusedAndLeftAsItIs) {
    const std::string elsewhere = (home.root() / "elsewhere").string();
    const HostileEntry cases[] = {
        {"a symlink", [&](const std::string& at) {
             TemporaryHome::writeFile(elsewhere, "precious");
             std::filesystem::create_symlink(elsewhere, at);
         }, "is a symbolic link"},
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "is not a regular file"},
        {"a FIFO for its log", [](const std::string& at) { ASSERT_EQ(::mkfifo((at + "-wal").c_str(), 0600), 0); },
         "is not a regular file"},
        {"a folder", [](const std::string& at) { std::filesystem::create_directory(at); }, "is not a regular file"},
        {"garbage", [](const std::string& at) { TemporaryHome::writeFile(at, std::string(8192, 'x')); },
         "file is not a database"},
        {"another program's SQLite file", [](const std::string& at) {
             sqlite3* db = nullptr;
             sqlite3_open(at.c_str(), &db);
             // A valid database with a foreign table, so it can be refused only for its content
             // and not for its format.
             sqlite3_exec(db, "CREATE TABLE notes(text)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }, "not the band records"},
        {"a newer version's file", [](const std::string& at) {
             sqlite3* db = nullptr;
             sqlite3_open(at.c_str(), &db);
             // The schema number is kept in user_version, and the refusal has to name it.
             sqlite3_exec(db, "CREATE TABLE future(x); PRAGMA user_version=7", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }, "made by a newer version of the program (schema 7)"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // remove_all because the entry may be a folder. The log's FIFO goes too, or it would spoil
        // the cases that follow.
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(path + "-wal");
        std::filesystem::remove(elsewhere);
        entry.make(path);
        const auto before = std::filesystem::symlink_status(path).type();
        const std::string content = before == std::filesystem::file_type::regular ? TemporaryHome::readFile(path) : "";
        // Writing and reading must both refuse the entry with the same reason, and mark the
        // failure as lasting.
        for (const auto access : {BNBandStore::Access::readWrite, BNBandStore::Access::readOnly}) {
            BNBandStore::Failure failure;
            EXPECT_FALSE(BNBandStore::open(path, access, failure));
            EXPECT_THAT(failure.text, testing::HasSubstr(entry.said));
            EXPECT_TRUE(failure.lasting);
        }
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
        if (before == std::filesystem::file_type::regular) {
            // Comparing inside EXPECT_TRUE keeps thousands of bytes of file content out of a
            // failure message.
            EXPECT_TRUE(TemporaryHome::readFile(path) == content) << "changed";
        }
        // Only the symlink case creates this target, which must not have been written through the
        // link.
        if (std::filesystem::exists(elsewhere)) {
            EXPECT_EQ(TemporaryHome::readFile(elsewhere), "precious");
        }
    }
}

}  // namespace

namespace {

// Reads the file with plain SQLite and not through the store, so the result does not depend on the
// code under test. Returns the sum of the samples, or -1 if the query fails, and puts the first
// line of the integrity check, "ok" for a whole file, in integrity.
std::int64_t readingsIn(const std::string& path, std::string& integrity) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::int64_t readings = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        integrity = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    // Needed before the pointer is used for the second query, or the first statement would stay
    // open and keep the database from closing.
    sqlite3_finalize(statement);
    // SUM over no rows is NULL; COALESCE makes it 0, so an empty table is not mistaken for a
    // failed query.
    if (sqlite3_prepare_v2(db, "SELECT COALESCE(SUM(samples), 0) FROM band_hours", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        readings = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return readings;
}

// A writer killed at a different moment each round, on the same file: every
// commit it announced is there, at most the one it was making besides, and
// the file is whole.
TEST(BandStoreCrashTest, AWriterKilledMidWriteLosesNoCommitAndLeavesAWholeFile) {
    TemporaryHome home;
    const std::string path = (home.root() / BNBandStore::kFileName).string();
    std::int64_t inFile = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ChildProcess writer({BRINTLE_BAND_STORE_WRITER, path});
        std::int64_t said = 0;
        // The rounds read 15, 44, 73, 102, 131 and 160 lines, so the kill comes at a different
        // point of the writer's run.
        for (int i = 0; i < 15 + round * 29; ++i) {
            const auto line = writer.readLine();
            ASSERT_TRUE(line) << "the writer stopped";
            // Only the last line counts: it is this run's total so far, which is why it is added
            // to what the file held before the round.
            said = std::stoll(*line);
        }
        writer.signal(SIGKILL);
        // Waiting makes sure that the process is gone before its file is read; 128 + 9 = 137 shows
        // that the signal ended it and that it did not exit by itself.
        EXPECT_EQ(writer.wait(), 128 + SIGKILL);
        std::string integrity;
        const std::int64_t now = readingsIn(path, integrity);
        EXPECT_EQ(integrity, "ok");
        // At least, not exactly: the writer may have committed more between its last line read
        // here and the kill.
        EXPECT_GE(now, inFile + said) << "a commit the writer announced is lost";
        // Carries on from what the file really holds, including commits whose lines were not read,
        // so the next round's lower limit is exact.
        inFile = now;
    }
}

}  // namespace
