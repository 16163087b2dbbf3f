// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// When an SWR alarm starts and clears, from the readings of each poll cycle,
// with the rules that keep it from crying wolf:
// - only while forward power is at least a minimum (by default 1% of the
//   current full scale);
// - only after the SWR has stayed above the threshold for the persistence
//   time, and for at least two readings in a row (at a slow poll interval);
// - it clears when the SWR falls below the threshold minus the hysteresis,
//   or when forward power falls below the minimum.
// An infinite SWR counts as above any threshold. Reverse power above forward
// (at or above the minimum) is no SWR: it is a condition of its own, the
// coupler connected the wrong way round, and clears the alarm. It knows
// nothing of where readings come from: a table of (time, forward, reverse)
// tests it.
class BNSwrAlarmRule {
public:
    // What the settings may hold; the settings file and the window keep to them.
    static constexpr double kLowestThreshold = 1.2;
    static constexpr double kHighestThreshold = 10.0;
    static constexpr double kHighestMinimumWatts = 1e6;
    static constexpr double kLongestPersistenceSeconds = 10.0;

    struct Settings {
        double threshold = 3.0;                  // kLowestThreshold to kHighestThreshold
        std::optional<double> minimumForwardWatts;  // none: 1% of the full scale
        double persistenceSeconds = 0.5;          // 0 to kLongestPersistenceSeconds
        double hysteresis = 0.1;
    };

    BNSwrAlarmRule() = default;
    explicit BNSwrAlarmRule(Settings settings) : settings_(settings) {}

    // One poll cycle's readings; returns whether the alarm or the reversed condition changed.
    bool update(double seconds, float forwardWatts, float reverseWatts, float fullScaleWatts);
    bool isOn() const { return on_; }
    bool isReversed() const { return reversed_; }
    const Settings& settings() const { return settings_; }
    // The forward power below which no SWR counts, at this full scale.
    double minimumForwardWatts(float fullScaleWatts) const {
        return settings_.minimumForwardWatts.value_or(0.01 * fullScaleWatts);
    }
    void setSettings(Settings settings) { settings_ = settings; }

private:
    void clear();

    Settings settings_;
    bool on_ = false;
    bool reversed_ = false;
    std::optional<double> aboveSince_;
    int readingsAbove_ = 0;
};
