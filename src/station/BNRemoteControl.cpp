// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNRemoteControl.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>

#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"
#include "station/BNPowerAlarms.h"
#include "station/BNSwrAlarmRule.h"
#include "station/BNTripRule.h"

namespace {

// Takes one settings command at a time through handle(), checks its payload, then either writes it
// at once or parks it until that setting's poll cycle has run out. Two tables tie a leaf to a
// model getter and setter or to a threshold's limits; automatic ranging and the update interval
// index are matched by name. waiting_ holds one payload per leaf and lastChangeSeconds_ the time
// obey() last changed it, and the two together pace the changes. A payload must pass refusal()
// before obey() gets it, because obey() dereferences the parsed values without a check.
constexpr const char* kLabel = "-[BNRemoteControl handle:]";
constexpr const char* kRange = "range";

// The whole text must be one number that fits 32 bits. "12" and "-3" parse, while "+12", " 12",
// "12 ", "1.5" and "99999999999" give none.
std::optional<std::int32_t> wholeNumber(const std::string& text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Only these exact spellings count: "On" or "True" gives none and is refused.
std::optional<bool> onOrOff(const std::string& text) {
    if (text == "ON" || text == "on" || text == "true" || text == "1") return true;
    if (text == "OFF" || text == "off" || text == "false" || text == "0") return false;
    return std::nullopt;
}

using Getter = std::int32_t (BNDisplayModel::*)() const;
using Setter = void (BNDisplayModel::*)(std::int32_t);
// The leaf is what the sender writes, the key is what acceptsValue() is asked with. Only the range
// row has a leaf of its own.
struct ModelSetting {
    const char* leaf;
    const char* key;  // the model's name for it
    Getter get;
    Setter set;
};
// A row here is enough for isKnownSetting(), refusal() and obey() to handle a whole-number setting
// of the model.
const ModelSetting kModelSettings[] = {
    {kRange, kBNPropertyCurrentRange, &BNDisplayModel::currentRange, &BNDisplayModel::setCurrentRange},
    {kBNPropertyLedType, kBNPropertyLedType, &BNDisplayModel::ledType, &BNDisplayModel::setLedType},
    {kBNPropertySerialType, kBNPropertySerialType, &BNDisplayModel::serialType, &BNDisplayModel::setSerialType},
    {kBNPropertyLedDecayRate, kBNPropertyLedDecayRate, &BNDisplayModel::ledDecayRate, &BNDisplayModel::setLedDecayRate},
    {kBNPropertyRangeDropRate, kBNPropertyRangeDropRate, &BNDisplayModel::rangeDropRate,
     &BNDisplayModel::setRangeDropRate},
};

// The thresholds an operator tunes from afar, with the limits the settings file has.
struct Threshold {
    // Also the key under which obey() stores the value in the settings.
    const char* leaf;
    // Both limits are themselves allowed values.
    double lowest, highest;
};
const Threshold kThresholds[] = {
    {kBNSettingSwrAlarmThreshold, BNSwrAlarmRule::kLowestThreshold, BNSwrAlarmRule::kHighestThreshold},
    {kBNSettingTripThreshold, BNTripRule::kLowestThreshold, BNTripRule::kHighestThreshold},
    {kBNSettingForwardPowerLimit, BNPowerAlarms::kLowestLimitWatts, BNPowerAlarms::kHighestLimitWatts},
    {kBNSettingReflectedPowerLimit, BNPowerAlarms::kLowestLimitWatts, BNPowerAlarms::kHighestLimitWatts},
    {kBNSettingMeterLostWhileTransmittingSeconds, BNPowerAlarms::kShortestMeterLostSeconds,
     BNPowerAlarms::kLongestMeterLostSeconds},
};

const Threshold* threshold(const std::string& leaf) {
    const auto* found = std::find_if(std::begin(kThresholds), std::end(kThresholds),
                                     [&](const Threshold& setting) { return leaf == setting.leaf; });
    return found == std::end(kThresholds) ? nullptr : found;
}

// from_chars ignores the locale, so the decimal sign is a point: "1.5" and "1e3" parse, "1,5" does
// not. It also parses "nan" and "inf", which leaves it to the caller's range check to turn them
// away.
std::optional<double> decimalNumber(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

const ModelSetting* modelSetting(const std::string& leaf) {
    const auto* found = std::find_if(std::begin(kModelSettings), std::end(kModelSettings),
                                     [&](const ModelSetting& setting) { return leaf == setting.leaf; });
    return found == std::end(kModelSettings) ? nullptr : found;
}

// Leaves lastChangeSeconds_ alone, so a command that changes nothing does not use up the setting's
// cycle.
BNRemoteControl::Result unchanged(const std::string& leaf, const std::string& shownPayload) {
    BNLog(3, kLabel, "remote %@ is already %@: nothing to send\n", leaf, shownPayload);
    return {BNRemoteControl::Outcome::unchanged, leaf + " is already " + shownPayload + ": nothing to send"};
}

BNRemoteControl::Result obeyed(const std::string& leaf, const std::string& shownPayload) {
    return {BNRemoteControl::Outcome::obeyed, leaf + " set to " + shownPayload};
}

}  // namespace

// handle() asks this first, which lets refusal() and obey() take a leaf found in no table to be
// the update interval index.
bool BNRemoteControl::isKnownSetting(const std::string& leaf) {
    return modelSetting(leaf) != nullptr || threshold(leaf) != nullptr || leaf == kBNSettingAutomaticRanging ||
           leaf == kBNSettingUpdateIntervalIndex;
}

double BNRemoteControl::now() const { return platform::nanosecondsToSeconds(runLoop_.now()); }

// A setting not changed yet has no entry and is free. With an interval of 0.5 s and a change at
// 10.0, a command at 10.3 has to wait and one at 10.5 does not.
bool BNRemoteControl::changedThisCycle(const std::string& leaf) const {
    const auto last = lastChangeSeconds_.find(leaf);
    // The slack keeps a timer due at the cycle's end from finding it a nanosecond short.
    constexpr double kSlackSeconds = 1e-6;
    return last != lastChangeSeconds_.end() &&
           now() - last->second + kSlackSeconds < static_cast<double>(model_->updateInterval());
}

BNRemoteControl::Result BNRemoteControl::handle(const std::string& leaf, const std::string& payload) {
    if (!isKnownSetting(leaf)) {
        BNLog(1, kLabel, "ignoring the remote command \"set/%@\": there is no such setting\n", platform::validUtf8(leaf));
        return {Outcome::unknownSetting, "there is no setting \"" + platform::validUtf8(leaf) + "\""};
    }
    // Refused as it comes, so its sender hears why even when it would wait.
    if (auto refused = refusal(leaf, payload)) return *refused;
    const Result waiting{Outcome::waiting, leaf + " changed in this poll cycle already: the last command wins at the next"};
    // Checked before the cycle is: a command that comes after the cycle's end but before the timer
    // has run must replace the parked one, or the older payload would be obeyed last.
    if (auto earlier = waiting_.find(leaf); earlier != waiting_.end()) {
        earlier->second = {payload, earlier->second.dropped + 1};
        return waiting;
    }
    if (changedThisCycle(leaf)) {
        waiting_[leaf] = {payload, 0};
        scheduleWaiting();
        return waiting;
    }
    return obey(leaf, payload);
}

// One timer serves all the parked settings, set for the earliest cycle end among them. A pending
// one is kept, and obeyWaiting() sets the next for whatever is still not due.
void BNRemoteControl::scheduleWaiting() {
    if (waitingTimer_.isPending() || waiting_.empty()) return;
    double due = std::numeric_limits<double>::infinity();
    for (const auto& [leaf, waiting] : waiting_) {
        // The entry exists, since a leaf is parked only after changedThisCycle() found its last
        // change. A change at 10.0 with a 0.5 s interval is due at 10.5.
        due = std::min(due, lastChangeSeconds_[leaf] + static_cast<double>(model_->updateInterval()));
    }
    // An update interval obeyed in the same pass can shorten the cycles and put a due time in the
    // past, hence the floor of zero.
    waitingTimer_ = runLoop_.performAfterDelay(std::max(due - now(), 0.0), [this] { obeyWaiting(); });
}

void BNRemoteControl::obeyWaiting() {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // Still within its cycle, because it changed later than the others or the interval has
        // grown since; it stays parked for the next timer.
        if (changedThisCycle(it->first)) {
            ++it;
            continue;
        }
        // A copy, because erase() destroys the entry while its leaf and payload are still needed
        // below.
        const auto [leaf, waiting] = *it;
        it = waiting_.erase(it);
        // Three parked commands leave dropped at 2, and the line says 3.
        if (waiting.dropped > 0) {
            BNLog(2, kLabel, "remote %@: obeying the last of %d commands that came within one poll cycle\n", leaf,
                  waiting.dropped + 1);
        }
        // The result goes nowhere: the sender was already answered with "waiting".
        obey(leaf, waiting.payload);
    }
    scheduleWaiting();
}

std::optional<BNRemoteControl::Result> BNRemoteControl::refusal(const std::string& leaf,
                                                                const std::string& payload) const {
    // Cut by bytes first and passed through validUtf8 after, as the cut can split a character.
    const std::string shownPayload = platform::validUtf8(payload.substr(0, 40));
    if (leaf == kBNSettingAutomaticRanging) {
        if (onOrOff(payload)) return std::nullopt;
        BNLog(1, kLabel, "ignoring remote %@ \"%@\": it must be ON or OFF\n", leaf, shownPayload);
        return Result{Outcome::refused, leaf + " \"" + shownPayload + "\" is refused: it must be ON or OFF"};
    }
    if (const auto* limits = threshold(leaf)) {
        const auto value = decimalNumber(payload);
        // Comparisons with NaN are false, so "nan" is refused here although it parsed.
        if (value && *value >= limits->lowest && *value <= limits->highest) return std::nullopt;
        char range[64];
        std::snprintf(range, sizeof range, "a number from %g to %g", limits->lowest, limits->highest);
        BNLog(1, kLabel, "ignoring remote %@ \"%@\": it must be %@\n", leaf, shownPayload, std::string(range));
        return Result{Outcome::refused, leaf + " \"" + shownPayload + "\" is refused: it must be " + range};
    }
    const auto value = wholeNumber(payload);
    if (!value) {
        BNLog(1, kLabel, "ignoring remote %@ \"%@\": it must be a whole number\n", leaf, shownPayload);
        return Result{Outcome::refused, leaf + " \"" + shownPayload + "\" is refused: it must be a whole number"};
    }
    // Null here means the update interval index, the one whole-number setting outside the table.
    const auto* setting = modelSetting(leaf);
    // The model says why in the log, as it does for the window.
    if (model_->acceptsValue(setting ? setting->key : kBNSettingUpdateIntervalIndex, *value)) return std::nullopt;
    return Result{Outcome::refused, leaf + " " + shownPayload + " is refused: it is not one of its values"};
}

// Only with a payload refusal() let through.
BNRemoteControl::Result BNRemoteControl::obey(const std::string& leaf, const std::string& payload) {
    const std::string shownPayload = platform::validUtf8(payload.substr(0, 40));
    if (leaf == kBNSettingAutomaticRanging) {
        const bool on = *onOrOff(payload);
        if (defaults_.boolForKey(kBNSettingAutomaticRanging) == on) return unchanged(leaf, shownPayload);
        lastChangeSeconds_[leaf] = now();
        defaults_.setObject(on, kBNSettingAutomaticRanging);
        return obeyed(leaf, shownPayload);
    }
    if (threshold(leaf)) {
        const double value = *decimalNumber(payload);
        // "2" and "2.0" parse to the same double, so the second counts as no change.
        if (defaults_.objectForKey(leaf) == platform::UserDefaults::Value(value)) return unchanged(leaf, shownPayload);
        lastChangeSeconds_[leaf] = now();
        defaults_.setObject(value, leaf);
        return obeyed(leaf, shownPayload);
    }
    const std::int32_t value = *wholeNumber(payload);
    const Result refused{Outcome::refused, leaf + " " + shownPayload + " is refused: it is not one of its values"};
    if (const auto* setting = modelSetting(leaf)) {
        if ((model_.get()->*setting->get)() == value) return unchanged(leaf, shownPayload);
        (model_.get()->*setting->set)(value);
        // The setter returns nothing, so reading the value back shows whether the model took it.
        // If not, no change time is noted and the next command need not wait.
        if ((model_.get()->*setting->get)() != value) return refused;
        lastChangeSeconds_[leaf] = now();
        return obeyed(leaf, shownPayload);
    }
    if (defaults_.integerForKey(kBNSettingUpdateIntervalIndex) == value) return unchanged(leaf, shownPayload);
    if (!model_->setUpdateIntervalIndex(value)) return refused;
    // Noted once the new interval is in force, and changedThisCycle() reads the current one, so
    // the next change of this setting is paced by the new interval.
    lastChangeSeconds_[leaf] = now();
    return obeyed(leaf, shownPayload);
}
