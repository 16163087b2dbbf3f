// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNBandRecorder.h"

#include "log/BNLog.h"
#include "platform/Utf8.h"

namespace {

// Collects readings in waiting_ and moves them to the store on a timer. add() starts the timer,
// intervalEnded() calls writeNow(), and that opens the store when needed, writes, and starts the
// day's pruning, which pruneNextSlice() carries on by itself. All failures to open or write pass
// through fail(), which either keeps the recorder trying or ends its work for the run.
constexpr const char* kLabel = "-[BNBandRecorder write]";

std::int64_t millisecondsOf(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

BNBandRecorder::BNBandRecorder(std::string path, platform::RunLoop& runLoop, std::optional<int> maxPages)
    : path_(std::move(path)), runLoop_(runLoop), maxPages_(maxPages) {}

BNBandRecorder::~BNBandRecorder() {
    writeCall_.cancel();
    pruneCall_.cancel();
    if (!waiting_.empty()) writeNow();
}

void BNBandRecorder::add(const std::string& band, std::optional<std::int64_t> frequencyHertz, double swr,
                         double forwardWatts, std::chrono::system_clock::time_point time) {
    // Nothing will be written any more, so taking readings in would only use up memory.
    if (givenUp_) return;
    waiting_.add(band, frequencyHertz, swr, forwardWatts, millisecondsOf(time));
    // A reading starts the timer, not a clock: the first one after an interval has ended begins
    // the next, and an idle station wakes nothing.
    if (!writeCall_.isPending()) writeCall_ = runLoop_.performAfterDelay(kWriteIntervalSeconds, [this] { intervalEnded(); });
}

void BNBandRecorder::intervalEnded() {
    writeNow();
    if (intervalHandler_) intervalHandler_();
}

bool BNBandRecorder::openStore() {
    if (store_) return true;
    if (givenUp_) return false;
    BNBandStore::Failure failure;
    store_ = BNBandStore::open(path_, BNBandStore::Access::readWrite, failure, maxPages_);
    if (!store_) fail(failure);
    return store_ != nullptr;
}

bool BNBandRecorder::writeNow() {
    // Nothing waiting gives false as well.
    if (waiting_.empty() || !openStore()) return false;
    const std::int64_t nowMs = millisecondsOf(std::chrono::system_clock::now());
    const std::int64_t day = BNBandChanges::hourOf(nowMs) / 24;
    BNBandStore::Failure failure;
    // Pruning is left out of this transaction; pruneNextSlice() does it.
    if (!store_->write(waiting_, nowMs, false, failure)) {
        fail(failure);
        // After a passing failure waiting_ stays as it is, and later readings add to it.
        if (failure.lasting) {
            store_.reset();
            waiting_.clear();
        }
        return false;
    }
    // Old rows go from the first write of a run and of each day, a slice a
    // turn: a file of years (or one made to be large) would hold the run loop
    // for seconds in one transaction.
    if (lastPruneDay_ != day && !pruneCall_.isPending()) {
        lastPruneDay_ = day;
        // A finished pass starts over at the first table, while one that was stopped goes on from
        // its cursor.
        if (pruneCursor_.done()) pruneCursor_ = {};
        pruneCall_ = runLoop_.performAfterDelay(0.0, [this] { pruneNextSlice(); });
    }
    // Counted before clear(), which sets the samples back to zero.
    samplesWritten_ += waiting_.samples();
    waiting_.clear();
    if (!problem_.empty()) {
        BNLog(0, kLabel, "the band records are written again to %@\n", platform::quotedForLine(path_));
        problem_.clear();
    }
    BNLog(3, kLabel, "band records written: %lld readings since the start\n", static_cast<long long>(samplesWritten_));
    return true;
}

void BNBandRecorder::pruneNextSlice() {
    // A lasting write failure may have closed the store since this call was set up.
    if (!store_) return;
    BNBandStore::Failure failure;
    const std::int64_t nowMs = millisecondsOf(std::chrono::system_clock::now());
    const auto dropped = store_->pruneSlice(nowMs, pruneCursor_, kPruneRowsPerTurn, failure);
    if (!dropped) {
        // Locked or full now: taken up again where it stopped at the next write.
        BNLog(2, kLabel, "pruning the band records stopped: %@\n", failure.text);
        // Forgetting the day makes the next successful write start the pass again.
        lastPruneDay_.reset();
        return;
    }
    rowsPruned_ += *dropped;
    if (!pruneCursor_.done()) {
        // Coming back through the run loop lets other work run between slices.
        pruneCall_ = runLoop_.performAfterDelay(0.0, [this] { pruneNextSlice(); });
    } else if (rowsPruned_ > 0) {
        BNLog(3, kLabel, "band records pruned: %lld rows older than %d days since the start\n",
              static_cast<long long>(rowsPruned_), BNBandStore::kKeptDays);
    }
}

// Said once: the same trouble at every interval is no news.
void BNBandRecorder::fail(const BNBandStore::Failure& failure) {
    const std::string where = platform::quotedForLine(path_);
    // Looked at before problem_, so a lasting failure is logged even when a passing one was
    // already told.
    if (failure.lasting) {
        givenUp_ = true;
        problem_ = failure.text;
        BNLog(0, kLabel, "the band records in %@ are left alone: %@; SWR per band is not kept in this run\n", where,
              failure.text);
        return;
    }
    if (!problem_.empty()) return;
    problem_ = failure.text;
    BNLog(0, kLabel, "cannot write the band records to %@: %@; they are kept and tried again every %0.0f s\n", where,
          failure.text, kWriteIntervalSeconds);
}
