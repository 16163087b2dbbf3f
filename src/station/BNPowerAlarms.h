// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "station/BNLimitAlarmRule.h"
#include "station/BNMeterLostRule.h"

namespace platform {
class UserDefaults;
}

// The alarms beside SWR: forward power above `forwardPowerLimit` (an
// amplifier overdriven), reflected power above `reflectedPowerLimit`, and the
// meter lost while the radio transmits (no reading for
// `meterLostWhileTransmittingSeconds` with its PTT on). Each is told to
// `changed` with its cause ("forward", "reflected", "meterLost") as it
// starts and clears; the station decides what follows (a log line, a trip).
class BNPowerAlarms {
public:
    static constexpr double kLowestLimitWatts = 0.1;
    static constexpr double kHighestLimitWatts = 1e6;
    static constexpr double kShortestMeterLostSeconds = 0.5;
    static constexpr double kLongestMeterLostSeconds = 60.0;
    static constexpr double kDefaultMeterLostSeconds = 2.0;

    using Changed = std::function<void(const std::string& cause, bool on)>;

    BNPowerAlarms(platform::RunLoop& runLoop, platform::UserDefaults& defaults, Changed changed);
    ~BNPowerAlarms();
    BNPowerAlarms(const BNPowerAlarms&) = delete;
    BNPowerAlarms& operator=(const BNPowerAlarms&) = delete;

    // Registers the settings' rules and defaults with the store.
    static void registerSettings(platform::UserDefaults& defaults);

    // One finished poll cycle; `transmitting`: forward power at the alarm's minimum.
    // The meter-lost time is at least two poll intervals.
    void reading(double seconds, float forwardWatts, float reverseWatts, bool transmitting, double persistenceSeconds,
                 double pollIntervalSeconds);
    // The meter is gone: no power is judged until it is back.
    void meterGone();
    void pttChanged(double seconds, std::optional<bool> transmitting);
    // A trip was acknowledged: a station still blind is judged blind again
    // from now, so that it trips again if it stays so.
    void acknowledged(double seconds);
    // The settings changed: a limit removed clears its alarm.
    void readSettings();

    // The causes that stand, in a fixed order.
    std::vector<std::string> causes() const;
    std::optional<double> forwardLimit() const { return forwardLimit_; }
    std::optional<double> reflectedLimit() const { return reflectedLimit_; }
    double meterLostSeconds() const { return std::max(meterLostSeconds_, 2.0 * pollIntervalSeconds_); }

private:
    void said(const char* cause, bool changed, bool on);
    void armMeterLost();
    double now() const;

    platform::RunLoop& runLoop_;
    platform::UserDefaults& defaults_;
    Changed changed_;
    BNLimitAlarmRule forward_;
    BNLimitAlarmRule reflected_;
    BNMeterLostRule meterLost_;
    std::optional<double> forwardLimit_;
    std::optional<double> reflectedLimit_;
    double meterLostSeconds_ = kDefaultMeterLostSeconds;
    double pollIntervalSeconds_ = 0.0;
    platform::DelayedCall meterLostCheck_;
};
