// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNPowerAlarms.h"

#include "names/BNNames.h"
#include "platform/UserDefaults.h"

// Feeds poll cycles and PTT changes into three rules and passes their changes on through said(),
// which calls the handler only when a rule has changed. The limits come from the settings store,
// whose observers run readSettings() again when a value changes. The meter-lost alarm has to start
// when nothing arrives, so armMeterLost() keeps a delayed call at that rule's deadline, and each
// method that can move the deadline arms it anew.
void BNPowerAlarms::registerSettings(platform::UserDefaults& defaults) {
    using Value = platform::UserDefaults::Value;
    for (const char* key : {kBNSettingForwardPowerLimit, kBNSettingReflectedPowerLimit}) {
        platform::UserDefaults::registerRule(key, [](const Value& value) {
            return platform::UserDefaults::isNumberBetween(value, kLowestLimitWatts, kHighestLimitWatts);
        });
    }
    platform::UserDefaults::registerRule(kBNSettingMeterLostWhileTransmittingSeconds, [](const Value& value) {
        return platform::UserDefaults::isNumberBetween(value, kShortestMeterLostSeconds, kLongestMeterLostSeconds);
    });
    defaults.registerDefaults({{kBNSettingMeterLostWhileTransmittingSeconds, kDefaultMeterLostSeconds}});
}

BNPowerAlarms::BNPowerAlarms(platform::RunLoop& runLoop, platform::UserDefaults& defaults, Changed changed)
    : runLoop_(runLoop), defaults_(defaults), changed_(std::move(changed)) {
    // Registered before the first read so that the meter-lost time has its default. The two power
    // limits get no default: absent means no limit.
    registerSettings(defaults_);
    for (const char* key : {kBNSettingForwardPowerLimit, kBNSettingReflectedPowerLimit,
                            kBNSettingMeterLostWhileTransmittingSeconds}) {
        defaults_.addObserver(this, key, [this](const std::string&) { readSettings(); });
    }
    readSettings();
}

// The observers capture `this`, so they must be gone before the object is.
BNPowerAlarms::~BNPowerAlarms() { defaults_.removeObserver(this); }

double BNPowerAlarms::now() const { return platform::nanosecondsToSeconds(runLoop_.now()); }

void BNPowerAlarms::readSettings() {
    const auto limit = [this](const char* key) -> std::optional<double> {
        const auto value = defaults_.objectForKey(key);
        return value ? std::optional<double>(value->get<double>()) : std::nullopt;
    };
    forwardLimit_ = limit(kBNSettingForwardPowerLimit);
    reflectedLimit_ = limit(kBNSettingReflectedPowerLimit);
    meterLostSeconds_ = defaults_.doubleForKey(kBNSettingMeterLostWhileTransmittingSeconds);
    // clear() returns whether the alarm was on, so its end is said only if it stood. A limit that
    // merely changed is judged at the next reading.
    if (!forwardLimit_) said("forward", forward_.clear(), false);
    if (!reflectedLimit_) said("reflected", reflected_.clear(), false);
    armMeterLost();
}

void BNPowerAlarms::said(const char* cause, bool changed, bool on) {
    if (changed && changed_) changed_(cause, on);
}

void BNPowerAlarms::reading(double seconds, float forwardWatts, float reverseWatts, bool transmitting,
                            double persistenceSeconds, double pollIntervalSeconds) {
    // Stored first because meterLostSeconds() depends on it: polling every 3 s stretches a setting
    // of 2 s to 6 s.
    pollIntervalSeconds_ = pollIntervalSeconds;
    const bool forwardChanged = forward_.update(seconds, forwardWatts, transmitting, forwardLimit_, persistenceSeconds);
    said("forward", forwardChanged, forward_.isOn());
    const bool reflectedChanged = reflected_.update(seconds, reverseWatts, transmitting, reflectedLimit_, persistenceSeconds);
    said("reflected", reflectedChanged, reflected_.isOn());
    // Read before the rule drops its state: a reading always clears it, so having been on is
    // itself the change.
    const bool wasBlind = meterLost_.isOn();
    meterLost_.reading(seconds);
    said("meterLost", wasBlind, false);
    armMeterLost();
}

void BNPowerAlarms::meterGone() {
    // The meter-lost rule is left running, since a silent meter is the very case it times.
    said("forward", forward_.clear(), false);
    said("reflected", reflected_.clear(), false);
}

void BNPowerAlarms::pttChanged(double seconds, std::optional<bool> transmitting) {
    const bool wasBlind = meterLost_.isOn();
    // An unknown PTT state counts as off, which also clears the alarm.
    meterLost_.pttChanged(seconds, transmitting == true);
    said("meterLost", wasBlind && !meterLost_.isOn(), false);
    armMeterLost();
}

void BNPowerAlarms::acknowledged(double seconds) {
    if (!meterLost_.isOn()) return;
    meterLost_.restart(seconds);
    said("meterLost", true, false);
    armMeterLost();
}

void BNPowerAlarms::armMeterLost() {
    const auto due = meterLost_.dueAt(meterLostSeconds());
    if (!due) {
        meterLostCheck_.cancel();
        return;
    }
    // A deadline already past, as after the setting is shortened, gives a delay of 0 instead of a
    // negative one.
    meterLostCheck_ = runLoop_.performAfterDelay(std::max(*due - now(), 0.0), [this] {
        const bool changed = meterLost_.check(now(), meterLostSeconds());
        said("meterLost", changed, true);
        // If the deadline has moved on, check() returns false and this waits for the rest; once
        // the alarm is on, dueAt() gives none and the wait ends.
        armMeterLost();
    });
}

std::vector<std::string> BNPowerAlarms::causes() const {
    std::vector<std::string> causes;
    if (forward_.isOn()) causes.emplace_back("forward");
    if (reflected_.isOn()) causes.emplace_back("reflected");
    if (meterLost_.isOn()) causes.emplace_back("meterLost");
    return causes;
}
