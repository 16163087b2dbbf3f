// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ManualClock.h"
#include "platform/MainRunLoopScope.h"
#include "platform/RunLoop.h"

namespace platform {

// Drives the run loop on a clock that moves only when told to, so that
// delays of seconds are tested in microseconds. Real descriptors (pseudo-
// terminals) are still polled for real. Installs its loop as the main one.
class VirtualClockDriver {
public:
    VirtualClockDriver();
    VirtualClockDriver(const VirtualClockDriver&) = delete;
    VirtualClockDriver& operator=(const VirtualClockDriver&) = delete;
    ~VirtualClockDriver() = default;

    RunLoop& runLoop() { return loop_; }
    double now() const;

    // Runs turns without moving the clock until nothing is due and no watched
    // descriptor is ready, then tells the loop it is about to wait. A
    // pseudo-terminal hands written bytes to the other side when that side
    // polls, so in-process peers need no real wait.
    void runUntilIdle();
    // Moves the clock forward, running every call at its due time.
    void advance(double seconds);

    // Turns that did some work; a loop that spins shows here.
    std::uint64_t turns() const { return turns_; }
    // runUntilIdle() gives up after this many turns without reaching idle,
    // so that a spinning loop fails a test instead of hanging it.
    static constexpr std::uint64_t kTurnLimit = 100'000;
    bool overran() const { return overran_; }

private:
    bool runOneTurn();

    std::shared_ptr<ManualClock> clock_;
    RunLoop loop_;
    MainRunLoopScope mainScope_{loop_};
    std::uint64_t turns_ = 0;
    bool overran_ = false;
};

}  // namespace platform
