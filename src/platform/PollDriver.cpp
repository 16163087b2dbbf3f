// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PollDriver.h"

#include "platform/DescriptorPoll.h"
#include "platform/SteadyClock.h"

namespace platform {

// Turns the run loop: runs due calls, tests the caller's condition, runs the hooks, then polls
// until the next deadline or a descriptor event.
PollDriver::PollDriver() : loop_(std::make_shared<SteadyClock>()) {}

void PollDriver::run() {
    runUntil([] { return false; });
}

bool PollDriver::runUntil(const std::function<bool()>& done) {
    while (!loop_.isStopped()) {
        loop_.runDueCalls();
        if (done()) return true;
        // A call just run may have stopped the loop, which must not sleep then.
        if (loop_.isStopped()) break;
        loop_.aboutToWait();
        // Read after the hooks, which may have scheduled calls.
        const auto deadline = loop_.nextDeadline();
        if (!deadline && !loop_.hasWatches()) break;
        std::optional<Nanoseconds> timeout;
        if (deadline) timeout = *deadline - loop_.now();
        pollWatchedDescriptors(loop_, timeout);
        ++wakeUps_;
        if (done()) return true;
    }
    return false;
}

}  // namespace platform
