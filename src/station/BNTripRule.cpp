// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNTripRule.h"

#include "model/BNReadingLabels.h"

// Turns PTT changes and power readings into a yes or no on tripping, using two start times: when
// keying began and when the SWR went high. The first sign of keying sets the grace period's start,
// and it stays until PTT and RF are both off.
void BNTripRule::keyed(double seconds) {
    if (!keyedSince_) keyedSince_ = seconds;
}

bool BNTripRule::inGrace(double seconds) const {
    return keyedSince_ && seconds - *keyedSince_ < settings_.graceSeconds;
}

void BNTripRule::pttChanged(double seconds, std::optional<bool> on) {
    pttOn_ = on == true;
    if (pttOn_) keyed(seconds);
    if (!pttOn_ && !rfOn_) keyedSince_.reset();
}

bool BNTripRule::update(double seconds, float forwardWatts, float reverseWatts, double minimumWatts) {
    rfOn_ = forwardWatts >= minimumWatts && forwardWatts > 0.0f;
    if (rfOn_) keyed(seconds);
    if (!rfOn_ && !pttOn_) keyedSince_.reset();
    if (!settings_.threshold || !rfOn_ || inGrace(seconds)) {
        aboveSince_.reset();
        return false;
    }
    const BNSwr swr = BNSwrOf(forwardWatts, reverseWatts);
    const bool reversed = swr.condition == BNSwrCondition::reversed;
    if (!reversed && swr.value >= settings_.hardThreshold) return true;
    // Written as a negated comparison so that a NaN also counts as below the threshold.
    if (!reversed && !(swr.value >= *settings_.threshold)) {
        aboveSince_.reset();
        return false;
    }
    // With 0.2 s persistence, high readings at 10.0, 10.1 and 10.25 s trip on the third.
    if (!aboveSince_) aboveSince_ = seconds;
    return seconds - *aboveSince_ >= settings_.persistenceSeconds;
}

void BNTripRule::reset() { aboveSince_.reset(); }
