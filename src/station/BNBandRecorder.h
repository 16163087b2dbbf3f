// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "station/BNBandChanges.h"
#include "station/BNBandStore.h"

// Keeps the band readings in memory and writes them to the band store at
// most once every kWriteIntervalSeconds, one small transaction each, and
// the rest when it goes. Rows older than the kept days are dropped a slice a
// turn from the first write of a run and of each day. Nothing waits on the file: a write that fails
// (locked, full, read-only) keeps the readings and tries again at the next
// interval, said once at level 0 and again once the records are written.
// A file that cannot be ours (corrupt, a symlink, a FIFO, a newer version)
// is said once and left alone for the run; it is never deleted or replaced.
class BNBandRecorder {
public:
    static constexpr double kWriteIntervalSeconds = 5.0;
    // Rows looked at in one turn of a pruning pass: a few milliseconds, however large the file.
    static constexpr int kPruneRowsPerTurn = 2000;

    // Its timer runs on `runLoop`, which outlives it. The file is opened at
    // the first write. `maxPages` caps the file's size (SQLite pages).
    BNBandRecorder(std::string path, platform::RunLoop& runLoop, std::optional<int> maxPages = std::nullopt);
    BNBandRecorder(const BNBandRecorder&) = delete;
    BNBandRecorder& operator=(const BNBandRecorder&) = delete;
    ~BNBandRecorder();

    // One reading while transmitting; `frequencyHertz` none for a band known by no frequency.
    void add(const std::string& band, std::optional<std::int64_t> frequencyHertz, double swr, double forwardWatts,
             std::chrono::system_clock::time_point time);
    // Writes what is waiting now; false when it stays waiting.
    bool writeNow();
    // Told after each write interval, written or not.
    void setIntervalHandler(std::function<void()> handler) { intervalHandler_ = std::move(handler); }

    // The open store for reading; none while the file cannot be used.
    const BNBandStore* store() const { return store_.get(); }
    const std::string& path() const { return path_; }
    // Why readings are not reaching the file now; empty while they are.
    const std::string& problem() const { return problem_; }
    bool isGivenUp() const { return givenUp_; }
    // Readings written since the start, and those waiting.
    std::int64_t samplesWritten() const { return samplesWritten_; }
    std::int64_t samplesWaiting() const { return waiting_.samples(); }
    // Rows older than the kept days dropped since the start; whether a pass is under way.
    std::int64_t rowsPruned() const { return rowsPruned_; }
    bool isPruning() const { return pruneCall_.isPending(); }

private:
    void intervalEnded();
    bool openStore();
    void fail(const BNBandStore::Failure& failure);
    void pruneNextSlice();

    std::string path_;
    platform::RunLoop& runLoop_;
    std::optional<int> maxPages_;
    std::unique_ptr<BNBandStore> store_;
    BNBandChanges waiting_;
    std::string problem_;
    bool givenUp_ = false;
    std::int64_t samplesWritten_ = 0;
    std::optional<std::int64_t> lastPruneDay_;
    BNBandStore::PruneCursor pruneCursor_;
    std::int64_t rowsPruned_ = 0;
    platform::DelayedCall pruneCall_;
    platform::DelayedCall writeCall_;
    std::function<void()> intervalHandler_;
};
