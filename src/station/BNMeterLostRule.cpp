// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNMeterLostRule.h"

#include <algorithm>

// Notes the last reading and the moment of keying, from which dueAt() derives the deadline that
// check() compares with the time.
void BNMeterLostRule::reading(double seconds) {
    lastReading_ = seconds;
    on_ = false;
}

void BNMeterLostRule::pttChanged(double seconds, bool on) {
    // Only the change from off to on starts the clock, so a repeated report of a PTT already on
    // does not push the deadline back.
    if (on && !pttOn_) pttSince_ = seconds;
    pttOn_ = on;
    if (!on) on_ = false;
}

std::optional<double> BNMeterLostRule::dueAt(double limitSeconds) const {
    if (!pttOn_ || on_) return std::nullopt;
    // Blind since the later of keying and the last reading.
    return std::max(pttSince_, lastReading_.value_or(pttSince_)) + limitSeconds;
}

bool BNMeterLostRule::check(double seconds, double limitSeconds) {
    const auto due = dueAt(limitSeconds);
    if (!due || seconds < *due) return false;
    on_ = true;
    return true;
}
