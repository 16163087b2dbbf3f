// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// When a power alarm (forward above a limit: an amplifier overdriven;
// reflected above a limit) starts and clears, with the SWR alarm's rules:
// judged only while transmitting (forward power at the alarm's minimum), on
// only after the reading has stayed above the limit for the persistence time
// and two readings in a row, off once it falls below 95 % of the limit, or
// when the station stops transmitting. No limit: never on.
class BNLimitAlarmRule {
public:
    static constexpr double kClearFraction = 0.95;

    // One poll cycle's reading; returns whether the alarm changed.
    bool update(double seconds, double watts, bool transmitting, std::optional<double> limit, double persistenceSeconds);
    bool clear();
    bool isOn() const { return on_; }

private:
    bool on_ = false;
    std::optional<double> aboveSince_;
    int readingsAbove_ = 0;
};
