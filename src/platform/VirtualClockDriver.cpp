// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VirtualClockDriver.h"

#include "platform/DescriptorPoll.h"

namespace platform {

// Runs a RunLoop on a manually set clock: a turn runs due calls and polls descriptors without
// waiting, and advance() steps time from deadline to deadline, settling the loop at each.
VirtualClockDriver::VirtualClockDriver() : clock_(std::make_shared<ManualClock>()), loop_(clock_) {}

double VirtualClockDriver::now() const { return nanosecondsToSeconds(clock_->now()); }

bool VirtualClockDriver::runOneTurn() {
    bool worked = loop_.runDueCalls();
    if (loop_.hasWatches()) {
        // The poll stands before the "or" so that it happens even when calls already did work.
        worked = pollWatchedDescriptors(loop_, Nanoseconds{0}) > 0 || worked;
    }
    if (worked) ++turns_;
    return worked;
}

void VirtualClockDriver::runUntilIdle() {
    for (std::uint64_t turn = 0; !loop_.isStopped(); ++turn) {
        if (turn == kTurnLimit) {
            overran_ = true;
            return;
        }
        if (!runOneTurn()) {
            loop_.aboutToWait();
            break;
        }
    }
}

void VirtualClockDriver::advance(double seconds) {
    const Nanoseconds target = clock_->now() + secondsToNanoseconds(seconds);
    // Work due now may schedule calls before the target, so it runs first.
    runUntilIdle();
    for (auto next = loop_.nextDeadline(); next && *next <= target && !loop_.isStopped();
         next = loop_.nextDeadline()) {
        // An overdue deadline must not turn the clock back.
        if (*next > clock_->now()) clock_->setNow(*next);
        runUntilIdle();
    }
    clock_->setNow(target);
    runUntilIdle();
}

}  // namespace platform
