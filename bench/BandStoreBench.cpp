// SPDX-License-Identifier: GPL-3.0-or-later
// The band records' cost on the run loop. A write is what one 5 s interval
// holds at the 4 Hz poll (20 readings on one band, a bin or two), into a
// file that already holds a year of hourly rows on five bands; the run loop
// is held for that long once every 5 s while transmitting. Per poll cycle,
// a reading is added to the tallies waiting and to the drift's last hour.
// The figures to combine: CPU per second at 4 Hz = 4 x the reading + the
// write / 5. Run: build/bench/band_store_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "station/BNBandChanges.h"
#include "station/BNBandDrift.h"
#include "station/BNBandStore.h"
#include "support/TemporaryHome.h"

namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kYearAgoMs = 1'780'272'000'000;
constexpr std::int64_t kNowMs = kYearAgoMs + 366 * 24 * kHourMs;

std::unique_ptr<BNBandStore> aYearOfRecords(const std::string& path) {
    BNBandStore::Failure failure;
    auto store = BNBandStore::open(path, BNBandStore::Access::readWrite, failure);
    const char* bands[] = {"80m", "40m", "20m", "15m", "10m"};
    const std::int64_t lowest[] = {3'500'000, 7'000'000, 14'000'000, 21'000'000, 28'000'000};
    for (int day = 0; day < 366; ++day) {
        BNBandChanges changes;
        for (int hour = 0; hour < 24; ++hour) {
            for (int band = 0; band < 5; ++band) {
                const std::int64_t when = kYearAgoMs + (day * 24 + hour) * kHourMs;
                changes.add(bands[band], lowest[band] + (day * 24 + hour) % 20 * 10'000, 1.5, 100.0, when);
            }
        }
        store->write(changes, kYearAgoMs + (day + 1) * 24 * kHourMs, true, failure);
    }
    return store;
}

void BM_BandStoreWriteOfAnInterval(benchmark::State& state) {
    TemporaryHome home;
    auto store = aYearOfRecords((home.root() / BNBandStore::kFileName).string());
    std::int64_t ms = kNowMs;
    for (auto _ : state) {
        BNBandChanges changes;
        for (int i = 0; i < 20; ++i, ms += 250) changes.add("20m", 14'074'000 + i * 1'000, 1.6, 95.0, ms);
        BNBandStore::Failure failure;
        if (!store->write(changes, ms, false, failure)) state.SkipWithError(failure.text.c_str());
    }
}
BENCHMARK(BM_BandStoreWriteOfAnInterval)->Unit(benchmark::kMicrosecond);

// Once a day a write also drops the rows past their days: every hour row is read to find them.
void BM_BandStoreWriteThatPrunes(benchmark::State& state) {
    TemporaryHome home;
    auto store = aYearOfRecords((home.root() / BNBandStore::kFileName).string());
    std::int64_t ms = kNowMs;
    for (auto _ : state) {
        BNBandChanges changes;
        for (int i = 0; i < 20; ++i, ms += 250) changes.add("20m", 14'074'000, 1.6, 95.0, ms);
        BNBandStore::Failure failure;
        if (!store->write(changes, ms + 40 * 24 * kHourMs, true, failure)) state.SkipWithError(failure.text.c_str());
    }
}
BENCHMARK(BM_BandStoreWriteThatPrunes)->Unit(benchmark::kMicrosecond);

// One turn of a pruning pass in a file of a million rows past their days
// (a file of years, or one made to be large): the run loop is held this
// long per turn, however large the file, until the pass is done.
void BM_BandStorePruneSliceOfAMillionOldRows(benchmark::State& state) {
    TemporaryHome home;
    const std::string path = (home.root() / BNBandStore::kFileName).string();
    BNBandStore::Failure failure;
    auto store = BNBandStore::open(path, BNBandStore::Access::readWrite, failure);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999) "
                 "INSERT INTO band_hours SELECT 'b' || (i % 20), i / 20, 1, 1.5, 1.5, 1.5, 10.0, 0 FROM n",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    BNBandStore::PruneCursor cursor;
    std::int64_t dropped = 0;
    for (auto _ : state) {
        const auto slice = store->pruneSlice(kNowMs, cursor, static_cast<int>(state.range(0)), failure);
        if (!slice) state.SkipWithError(failure.text.c_str());
        dropped += slice.value_or(0);
    }
    state.counters["rows_dropped_per_turn"] = benchmark::Counter(static_cast<double>(dropped) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BandStorePruneSliceOfAMillionOldRows)->Arg(2000)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_ReadingKeptPerPollCycle(benchmark::State& state) {
    BNBandChanges changes;
    BNBandDrift drift;
    std::int64_t ms = kNowMs;
    const std::string band = "20m";
    for (auto _ : state) {
        ms += 250;
        changes.add(band, 14'074'000, 1.6, 95.0, ms);
        drift.add(band, 1.6, ms);
        if (changes.samples() == 20) changes.clear();
    }
}
BENCHMARK(BM_ReadingKeptPerPollCycle);

// The drift judged after a write: the median asked once an hour, so mostly the hour's mean.
void BM_DriftJudgedAfterAWrite(benchmark::State& state) {
    TemporaryHome home;
    auto store = aYearOfRecords((home.root() / BNBandStore::kFileName).string());
    BNBandDrift drift;
    std::int64_t ms = kNowMs;
    for (int i = 0; i < 14'400; ++i) drift.add("20m", 1.6, ms += 250);
    for (auto _ : state) {
        const auto changes = drift.judge(ms, 0.5, [&](const std::string& band, std::int64_t from, std::int64_t to) {
            BNBandStore::Failure failure;
            return store->medianOfHourlyMeans(band, from, to, BNBandDrift::kFewestReferenceHours, failure);
        });
        benchmark::DoNotOptimize(changes);
    }
}
BENCHMARK(BM_DriftJudgedAfterAWrite)->Unit(benchmark::kMicrosecond);

void BM_MedianOfThirtyDays(benchmark::State& state) {
    TemporaryHome home;
    auto store = aYearOfRecords((home.root() / BNBandStore::kFileName).string());
    const std::int64_t hour = kNowMs / kHourMs;
    for (auto _ : state) {
        BNBandStore::Failure failure;
        benchmark::DoNotOptimize(store->medianOfHourlyMeans("20m", hour - 30 * 24, hour, 5, failure));
    }
}
BENCHMARK(BM_MedianOfThirtyDays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
