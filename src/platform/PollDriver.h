// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/MainRunLoopScope.h"
#include "platform/RunLoop.h"

namespace platform {

// Drives the run loop with ppoll() on the steady clock; for the headless
// front end and the simulator tool. Installs its loop as the main one.
class PollDriver {
public:
    PollDriver();
    PollDriver(const PollDriver&) = delete;
    PollDriver& operator=(const PollDriver&) = delete;
    ~PollDriver() = default;

    RunLoop& runLoop() { return loop_; }

    // Runs until stop() is called on the loop, or nothing is left that could
    // ever wake it (no pending call, no watch).
    void run();
    // Runs until `done()` is true (checked before each wait), stop() is
    // called, or nothing is left that could wake it. True when done.
    bool runUntil(const std::function<bool()>& done);

    // How many times the loop woke up; a spinning loop shows here.
    std::uint64_t wakeUps() const { return wakeUps_; }

private:
    RunLoop loop_;
    MainRunLoopScope mainScope_{loop_};
    std::uint64_t wakeUps_ = 0;
};

}  // namespace platform
