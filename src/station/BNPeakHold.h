// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// The highest reading, held for a hold time and then released to the
// readings that follow. It sees only the readings the application polls, not
// what happens between two polls.
class BNPeakHold {
public:
    // None holds until reset.
    explicit BNPeakHold(std::optional<double> holdSeconds = 2.0) : holdSeconds_(holdSeconds) {}

    // Returns whether the peak changed.
    bool reading(double seconds, float watts);
    void reset() { peak_.reset(); }
    std::optional<float> peak() const { return peak_; }

    std::optional<double> holdSeconds() const { return holdSeconds_; }
    void setHoldSeconds(std::optional<double> seconds) { holdSeconds_ = seconds; }

private:
    std::optional<double> holdSeconds_;
    std::optional<float> peak_;
    double heldSince_ = 0.0;
};
