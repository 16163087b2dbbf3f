// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/DescriptorPoll.h"
#include "platform/VirtualClockDriver.h"

// The virtual clock beside real peers (a broker, rigctld, a child process):
// the run loop runs, real descriptors are waited on a few milliseconds at a
// time, and the clock moves only as far as the test says.
class PeerLoop {
public:
    // `runStep` and `liveStep`: how far the clock moves at a time.
    explicit PeerLoop(platform::VirtualClockDriver& driver, double runStep = 0.1, double liveStep = 0.5)
        : driver_(driver), runStep_(runStep), liveStep_(liveStep) {}

    // Runs until `done`, or 10 s of real time; while no peer sends anything,
    // the clock moves a step at a time, `seconds` at most in all.
    bool runUntil(const std::function<bool()>& done, double seconds = 0.0) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (double moved = 0.0; std::chrono::steady_clock::now() < deadline;) {
            driver_.runUntilIdle();
            if (done()) return true;
            if (platform::pollWatchedDescriptors(driver_.runLoop(), 5ms) == 0 && moved < seconds) {
                driver_.advance(runStep_);
                moved += runStep_;
            }
        }
        return false;
    }

    // Moves the clock by `seconds`, a step at a time, letting peers answer
    // after each step, and calling `eachStep` then.
    void live(double seconds, const std::function<void()>& eachStep = {}, std::optional<double> step = {}) {
        using namespace std::chrono_literals;
        const double by = step.value_or(liveStep_);
        for (double moved = 0.0; moved < seconds; moved += by) {
            driver_.advance(by);
            while (platform::pollWatchedDescriptors(driver_.runLoop(), 5ms) > 0) driver_.runUntilIdle();
            if (eachStep) eachStep();
        }
    }

private:
    platform::VirtualClockDriver& driver_;
    double runStep_;
    double liveStep_;
};
