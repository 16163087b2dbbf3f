// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNLimitAlarmRule.h"

// Turns successive readings into an on/off state with hysteresis; both methods return whether that
// state flipped, so a caller can report edges alone.
bool BNLimitAlarmRule::clear() {
    const bool wasOn = on_;
    on_ = false;
    aboveSince_.reset();
    readingsAbove_ = 0;
    return wasOn;
}

bool BNLimitAlarmRule::update(double seconds, double watts, bool transmitting, std::optional<double> limit,
                              double persistenceSeconds) {
    if (!limit || !transmitting) return clear();
    const bool wasOn = on_;
    if (watts > *limit) {
        if (!aboveSince_) aboveSince_ = seconds;
        ++readingsAbove_;
        if (readingsAbove_ >= 2 && seconds - *aboveSince_ >= persistenceSeconds) on_ = true;
    } else {
        aboveSince_.reset();
        readingsAbove_ = 0;
        // From 95 % of the limit up to the limit the state stays as it was: with a limit of 100 W,
        // 97 W ends the run of high readings but leaves a standing alarm on.
        if (watts < *limit * kClearFraction) on_ = false;
    }
    return on_ != wasOn;
}
