// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNSwrAlarmRule.h"

#include "model/BNReadingLabels.h"

// Leaves `reversed_` alone, so update() can set that flag and still call this.
void BNSwrAlarmRule::clear() {
    on_ = false;
    aboveSince_.reset();
    readingsAbove_ = 0;
}

bool BNSwrAlarmRule::update(double seconds, float forwardWatts, float reverseWatts, float fullScaleWatts) {
    const bool wasOn = on_;
    const bool wasReversed = reversed_;
    const double minimum = minimumForwardWatts(fullScaleWatts);
    const BNSwr swr = BNSwrOf(forwardWatts, reverseWatts);
    reversed_ = false;
    // Written as a negated comparison so that a NaN forward power also clears.
    if (!(forwardWatts >= minimum) || swr.condition == BNSwrCondition::noReading) {
        clear();
    } else if (swr.condition == BNSwrCondition::reversed) {
        reversed_ = true;
        clear();
    } else if (swr.value > settings_.threshold) {
        if (!aboveSince_) aboveSince_ = seconds;
        ++readingsAbove_;
        // With 0.5 s persistence, readings above at 0, 0.3 and 0.6 s raise it on the third.
        if (readingsAbove_ >= 2 && seconds - *aboveSince_ >= settings_.persistenceSeconds) on_ = true;
    } else {
        aboveSince_.reset();
        readingsAbove_ = 0;
        // With the defaults, an SWR of 2.95 ends the streak but leaves a standing alarm on.
        if (swr.value < settings_.threshold - settings_.hysteresis) on_ = false;
    }
    return on_ != wasOn || reversed_ != wasReversed;
}
