// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace platform {

// Nanoseconds since an arbitrary start. Integer time keeps sums such as
// 2.9 s + 0.1 s exactly equal to 3.0 s.
using Nanoseconds = std::chrono::nanoseconds;

Nanoseconds secondsToNanoseconds(double seconds);
double nanosecondsToSeconds(Nanoseconds time);

// The run loop's source of time, so tests can drive it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Nanoseconds now() const = 0;
};

}  // namespace platform
