/*
 * Turns the leaf and payload of a remote command into a call on the display model or a new value
 * in the standard user defaults. Automatic ranging and the update interval are stored as defaults,
 * while the other settings go through a table of model setters. The payload is parsed before
 * anything changes, so text that does not parse leaves the setting as it was.
 */
#include "remote/BNRemoteControl.h"

#include <charconv>
#include <optional>

#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"

namespace {

constexpr const char* kLabel = "-[BNRemoteControl handle:]";

std::optional<std::int32_t> wholeNumber(const std::string& text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12abc", "3.5", " 7" and "+7" are refused, and so is
    // 2147483648, which does not fit 32 bits.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<bool> onOrOff(const std::string& text) {
    if (text == "ON" || text == "on" || text == "true" || text == "1") return true;
    if (text == "OFF" || text == "off" || text == "false" || text == "0") return false;
    return std::nullopt;
}

}  // namespace

void BNRemoteControl::handle(const std::string& leaf, const std::string& payload) {
    // Cutting at 40 bytes can split a multi-byte character, so validUtf8 comes after the cut.
    const std::string shownPayload = platform::validUtf8(payload.substr(0, 40));
    if (leaf == kBNSettingAutomaticRanging) {
        const auto on = onOrOff(payload);
        if (!on) {
            BNLog(1, kLabel, "ignoring remote %@ \"%@\": it must be ON or OFF\n", leaf, shownPayload);
            return;
        }
        platform::UserDefaults::standard().setObject(*on, kBNSettingAutomaticRanging);
        return;
    }
    using Setter = void (BNDisplayModel::*)(std::int32_t);
    // The values are not range-checked here; each setter gets the number as it was parsed.
    static const std::pair<const char*, Setter> kSetters[] = {
        {"range", &BNDisplayModel::setCurrentRange},
        {kBNPropertyLedType, &BNDisplayModel::setLedType},
        {kBNPropertySerialType, &BNDisplayModel::setSerialType},
        {kBNPropertyLedDecayRate, &BNDisplayModel::setLedDecayRate},
        {kBNPropertyRangeDropRate, &BNDisplayModel::setRangeDropRate},
    };
    const auto* setter = std::find_if(std::begin(kSetters), std::end(kSetters),
                                      [&](const auto& entry) { return leaf == entry.first; });
    const bool isInterval = leaf == kBNSettingUpdateIntervalIndex;
    if (setter == std::end(kSetters) && !isInterval) {
        BNLog(1, kLabel, "ignoring the remote command \"set/%@\": there is no such setting\n", platform::validUtf8(leaf));
        return;
    }
    const auto value = wholeNumber(payload);
    if (!value) {
        BNLog(1, kLabel, "ignoring remote %@ \"%@\": it must be a whole number\n", leaf, shownPayload);
        return;
    }
    // For the interval, `setter` is the end of the table and must not be dereferenced, so the two
    // cases part here.
    if (!isInterval) {
        (model_.get()->*setter->second)(*value);
        return;
    }
    // The index counts from 1 and the last choice is included; 0 is refused.
    if (*value < 1 || *value > BNDisplayModel::kIntervalChoiceCount) {
        BNLog(1, kLabel, "refusing %d for %@: it must lie between 1 and %d\n", *value, leaf,
              BNDisplayModel::kIntervalChoiceCount);
        return;
    }
    platform::UserDefaults::standard().setObject(*value, kBNSettingUpdateIntervalIndex);
}
