// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Clock.h"

#include <cmath>

#include "platform/SteadyClock.h"

namespace platform {

// Converts between seconds as a double and integer nanoseconds, and reads the steady clock in that
// unit. Zero, negative and NaN delays become 0, and rounding to the nearest nanosecond absorbs
// floating-point error.
Nanoseconds secondsToNanoseconds(double seconds) {
    if (!(seconds > 0.0)) return Nanoseconds{0};
    constexpr double kLimit = 1e18;  // about 31 years; beyond that a delay means "never"
    // Capping before the cast keeps infinity and huge values within long long, which ends near
    // 9.2e18.
    return Nanoseconds{static_cast<long long>(std::llround(std::fmin(seconds * 1e9, kLimit)))};
}

double nanosecondsToSeconds(Nanoseconds time) {
    return static_cast<double>(time.count()) / 1e9;
}

Nanoseconds SteadyClock::now() const {
    return std::chrono::duration_cast<Nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace platform
