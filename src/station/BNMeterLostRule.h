// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// The station transmitting blind: the radio's PTT has been on for longer
// than a limit without a reading from the meter. It clears with the next
// reading or when the PTT goes off. Times are the run loop's seconds; the
// caller asks again at dueAt().
class BNMeterLostRule {
public:
    void reading(double seconds);
    void pttChanged(double seconds, bool on);
    // When it turns on if nothing else happens; none while the PTT is off or it is on already.
    std::optional<double> dueAt(double limitSeconds) const;
    // Returns whether it changed (turned on).
    bool check(double seconds, double limitSeconds);
    bool isOn() const { return on_; }
    // Off, and blind counted again from `seconds`.
    void restart(double seconds) {
        on_ = false;
        pttSince_ = seconds;
        lastReading_.reset();
    }

private:
    bool pttOn_ = false;
    bool on_ = false;
    double pttSince_ = 0.0;
    std::optional<double> lastReading_;
};
