// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNSnapshot.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "names/BNNames.h"
#include "platform/Utf8.h"

namespace {

// A float as the number it reads as ("1.4", not 1.399999976158142), written
// as a double would be ("14.0"). JSON has no infinity or NaN: an infinite
// value is the text "inf" (or "-inf"), so that an infinite SWR never reads
// as "no reading", which is null (NaN).
std::string number(float value) {
    if (std::isnan(value)) return "null";
    if (std::isinf(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string number(std::optional<float> value) { return value ? number(*value) : "null"; }

std::string quoted(std::string_view raw) {
    const std::string text = platform::validUtf8(raw);
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string quotedOrNull(const std::optional<std::string>& text) { return text ? quoted(*text) : "null"; }

std::string wholeOrNull(std::optional<std::int64_t> value) { return value ? std::to_string(*value) : "null"; }

std::string tripActionTexts(const std::vector<BNTripActionResult>& results) {
    std::string out = "[";
    for (const auto& result : results) {
        if (out.size() > 1) out.push_back(',');
        out += quoted(result.text);
    }
    return out + "]";
}

std::string quotedList(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const auto& text : texts) {
        if (out.size() > 1) out.push_back(',');
        out += quoted(text);
    }
    return out + "]";
}

std::string trueFalseOrNull(std::optional<bool> value) { return value ? (*value ? "true" : "false") : "null"; }

}  // namespace

std::string BNSnapshotText(const BNDisplayModel& m, const BNSerialControl& link, const BNStation& station,
                           std::initializer_list<std::pair<const char*, std::string>> texts) {
    // Written in the order of the keys, as a JSON library writes an object.
    const std::pair<std::string_view, std::string> fields[] = {
        {kBNPropertyAlarm, station.alarm() ? "true" : "false"},
        {kBNPropertyAlarms, quotedList(station.alarms())},
        {kBNPropertyBand, quotedOrNull(station.band())},
        {kBNPropertyConnectedImage, m.connectedImage() ? quoted(m.connectedImage()->name()) : "null"},
        {kBNPropertyCurrentRange, std::to_string(m.currentRange())},
        {kBNPropertyDrift, quotedList(station.driftingBands())},
        {kBNPropertyForwardMaxLabel, quoted(m.forwardMaxLabel())},
        {kBNPropertyForwardMaxValue, number(m.forwardMaxValue())},
        {kBNPropertyForwardMidLabel, quoted(m.forwardMidLabel())},
        {kBNPropertyForwardMinLabel, quoted(m.forwardMinLabel())},
        {kBNPropertyForwardMinValue, number(m.forwardMinValue())},
        {kBNPropertyForwardValue, number(m.forwardValue())},
        {kBNPropertyForwardValueLabel, quoted(m.forwardValueLabel())},
        {kBNPropertyFrequency, wholeOrNull(station.frequency())},
        {kBNPropertyIsConnected, m.isConnected() ? "true" : "false"},
        {kBNPropertyLedDecayRate, std::to_string(m.ledDecayRate())},
        {kBNPropertyLedType, std::to_string(m.ledType())},
        {kBNPropertyPeakForwardValue, number(station.peakForwardValue())},
        {kBNPropertyPeakReverseValue, number(station.peakReverseValue())},
        {kBNPropertyRadioLink, quoted(station.radioLink())},
        {kBNPropertyRangeDropRate, std::to_string(m.rangeDropRate())},
        {kBNPropertyReverseMaxLabel, quoted(m.reverseMaxLabel())},
        {kBNPropertyReverseMaxValue, number(m.reverseMaxValue())},
        {kBNPropertyReverseMidLabel, quoted(m.reverseMidLabel())},
        {kBNPropertyReverseMinLabel, quoted(m.reverseMinLabel())},
        {kBNPropertyReverseMinValue, number(m.reverseMinValue())},
        {kBNPropertyReverseValue, number(m.reverseValue())},
        {kBNPropertyReverseValueLabel, quoted(m.reverseValueLabel())},
        {kBNPropertyReversed, station.reversed() ? "true" : "false"},
        {kBNPropertySerialControlState, std::to_string(link.serialControlState())},
        {kBNPropertySerialPort, quoted(link.serialPort())},
        {kBNPropertySerialType, std::to_string(m.serialType())},
        {kBNPropertySwrLabel, quoted(m.swrLabel())},
        {kBNPropertySwrValue, number(m.swrValue())},
        {kBNPropertyTransmitting, trueFalseOrNull(station.transmitting())},
        {kBNPropertyTrip, station.trip() ? "true" : "false"},
        {kBNPropertyTripActions, tripActionTexts(station.tripActions())},
        {kBNPropertyTripCannotAct, station.tripCannotAct() ? "true" : "false"},
        {kBNPropertyTripCause, station.trip() ? quoted(station.tripCause()) : "null"},
        {kBNPropertyUpdateInterval, number(m.updateInterval())},
        {kBNPropertyVersion, quotedOrNull(m.version())},
    };
    std::vector<std::pair<std::string_view, std::string>> extras;
    for (const auto& [key, text] : texts) extras.emplace_back(key, quoted(text));
    std::sort(extras.begin(), extras.end());
    std::string out = "{";
    out.reserve(1024);
    const auto add = [&out](const std::pair<std::string_view, std::string>& field) {
        if (out.size() > 1) out.push_back(',');
        out.push_back('"');
        out.append(field.first);
        out += "\":";
        out += field.second;
    };
    auto extra = extras.begin();
    for (const auto& field : fields) {
        for (; extra != extras.end() && extra->first < field.first; ++extra) add(*extra);
        add(field);
    }
    for (; extra != extras.end(); ++extra) add(*extra);
    out.push_back('}');
    return out;
}

std::string BNSnapshotNumber(float value) { return number(value); }

BNSnapshotValues BNSnapshotValuesOf(const BNDisplayModel& m, const BNSerialControl& link, const BNStation& station) {
    return {
        .floats = {std::bit_cast<std::uint32_t>(m.forwardValue()), std::bit_cast<std::uint32_t>(m.forwardMinValue()),
                   std::bit_cast<std::uint32_t>(m.forwardMaxValue()), std::bit_cast<std::uint32_t>(m.reverseValue()),
                   std::bit_cast<std::uint32_t>(m.reverseMinValue()), std::bit_cast<std::uint32_t>(m.reverseMaxValue()),
                   std::bit_cast<std::uint32_t>(m.updateInterval())},
        .integers = {m.currentRange(), m.ledType(), m.serialType(), m.ledDecayRate(), m.rangeDropRate(),
                     link.serialControlState()},
        .peakForward = station.peakForwardValue(),
        .peakReverse = station.peakReverseValue(),
        .isConnected = m.isConnected(),
        .alarm = station.alarm(),
        .alarms = station.alarms(),
        .reversed = station.reversed(),
        .version = m.version(),
        .connectedImage = m.connectedImage() ? m.connectedImage()->name() : std::string(),
        .serialPort = link.serialPort(),
        .frequency = station.frequency(),
        .band = station.band(),
        .transmitting = station.transmitting(),
        .radioLink = station.radioLink(),
        .trip = station.trip(),
        .tripActions = station.tripActions(),
        .tripCause = station.tripCause(),
        .tripCannotAct = station.tripCannotAct(),
        .drift = station.driftingBands(),
    };
}
