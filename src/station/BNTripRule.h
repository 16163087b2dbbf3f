// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// When the transmitter must be stopped, from the readings of each poll
// cycle: an SWR at or above the threshold for the persistence time, or at
// once at or above the hard threshold; reverse power above forward counts as
// above the threshold. Only while transmitting (forward power at least the
// alarm's minimum), and never within the grace period after keying (a
// tuner needs it), which starts when the radio's PTT turns on or forward
// power rises to the minimum, whichever is first. Without a threshold there
// is no trip. It says when to trip; holding the trip until someone
// acknowledges it is the station's.
class BNTripRule {
public:
    static constexpr double kLowestThreshold = 1.2;
    static constexpr double kHighestThreshold = 20.0;
    static constexpr double kLongestSeconds = 10.0;

    struct Settings {
        std::optional<double> threshold;  // none: no trip
        double hardThreshold = 5.0;
        double persistenceSeconds = 0.2;
        double graceSeconds = 0.5;
    };

    // The radio's PTT changed (none: unknown), at `seconds`.
    void pttChanged(double seconds, std::optional<bool> on);
    // One poll cycle's readings, with the alarm's minimum forward power; true: trip now.
    bool update(double seconds, float forwardWatts, float reverseWatts, double minimumWatts);
    // Starts over, as after an acknowledged trip.
    void reset();

    const Settings& settings() const { return settings_; }
    void setSettings(Settings settings) { settings_ = settings; }

private:
    void keyed(double seconds);
    bool inGrace(double seconds) const;

    Settings settings_;
    bool pttOn_ = false;
    bool rfOn_ = false;
    std::optional<double> keyedSince_;
    std::optional<double> aboveSince_;
};
