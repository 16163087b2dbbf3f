// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNSnapshot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "names/BNNames.h"
#include "platform/IsoTime.h"
#include "station/BNSnapshotValues.h"
#include "station/BNStation.h"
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
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // float, so 1.4f becomes "1.4". That fits easily in 32 bytes, which is why the error code is
    // not looked at.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // A whole value comes out bare, so 14 gets its ".0" here. "1e+20" has an exponent, which
    // already marks it as a floating-point number, and stays as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string number(BNExactFloat value) { return number(value.value); }
// No value and NaN both come out as null, so a reader cannot tell them apart.
std::string number(std::optional<float> value) { return value ? number(*value) : "null"; }

// Gives a complete JSON string with its quotes. The text goes through validUtf8 first; after that,
// working byte by byte is enough, since every character JSON wants escaped is a single ASCII byte
// and the bytes of longer characters are copied unchanged.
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
                // The cast matters where char is signed: a byte such as 0xC3 would be negative
                // there, pass as below 0x20 and be escaped as a control character.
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

// A missing text is the bare word null, an empty one is a pair of quotes, so the two stay
// distinct.
std::string quotedOrNull(const std::optional<std::string>& text) { return text ? quoted(*text) : "null"; }

std::string wholeOrNull(std::optional<std::int64_t> value) { return value ? std::to_string(*value) : "null"; }

std::string tripActionTexts(const std::vector<BNTripActionResult>& results) {
    std::string out = "[";
    for (const auto& result : results) {
        // Longer than the opening bracket means an item is already in, as a quoted text has at
        // least its two quotes. No items give "[]".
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

// Three states: null says that it is not known, which differs from false.
std::string trueFalseOrNull(std::optional<bool> value) { return value ? (*value ? "true" : "false") : "null"; }

}  // namespace

// Builds the object by merging two sorted runs, the fixed fields and the caller's extra texts.
// Labels, the SWR and the time come from the record itself, the rest from its values. An empty
// image name, and the trip cause while there is no trip, are written as null.
std::string BNSnapshotText(const BNStationRecord& record,
                           std::initializer_list<std::pair<const char*, std::string>> texts) {
    // A reference, so the record has to outlive only this call; each field's text is made before
    // the merge starts.
    const BNSnapshotValues& v = record.values;
    // Written in the order of the keys, as a JSON library writes an object.
    const std::pair<std::string_view, std::string> fields[] = {
        {kBNPropertyAlarm, v.alarm ? "true" : "false"},
        {kBNPropertyAlarms, quotedList(v.alarms)},
        {kBNPropertyBand, quotedOrNull(v.band)},
        {kBNPropertyConnectedImage, v.connectedImage.empty() ? "null" : quoted(v.connectedImage)},
        {kBNPropertyCurrentRange, std::to_string(v.currentRange)},
        {kBNPropertyDrift, quotedList(v.drift)},
        {kBNPropertyForwardMaxLabel, quoted(record.forwardMaxLabel)},
        {kBNPropertyForwardMaxValue, number(v.forwardMaxValue)},
        {kBNPropertyForwardMidLabel, quoted(record.forwardMidLabel)},
        {kBNPropertyForwardMinLabel, quoted(record.forwardMinLabel)},
        {kBNPropertyForwardMinValue, number(v.forwardMinValue)},
        {kBNPropertyForwardValue, number(v.forwardValue)},
        {kBNPropertyForwardValueLabel, quoted(record.forwardValueLabel)},
        {kBNPropertyFrequency, wholeOrNull(v.frequency)},
        {kBNPropertyIsConnected, v.isConnected ? "true" : "false"},
        {kBNPropertyLedDecayRate, std::to_string(v.ledDecayRate)},
        {kBNPropertyLedType, std::to_string(v.ledType)},
        {kBNPropertyPeakForwardValue, number(v.peakForward)},
        {kBNPropertyPeakReverseValue, number(v.peakReverse)},
        {kBNPropertyRadioLink, quoted(v.radioLink)},
        {kBNPropertyRangeDropRate, std::to_string(v.rangeDropRate)},
        {kBNPropertyReverseMaxLabel, quoted(record.reverseMaxLabel)},
        {kBNPropertyReverseMaxValue, number(v.reverseMaxValue)},
        {kBNPropertyReverseMidLabel, quoted(record.reverseMidLabel)},
        {kBNPropertyReverseMinLabel, quoted(record.reverseMinLabel)},
        {kBNPropertyReverseMinValue, number(v.reverseMinValue)},
        {kBNPropertyReverseValue, number(v.reverseValue)},
        {kBNPropertyReverseValueLabel, quoted(record.reverseValueLabel)},
        {kBNPropertyReversed, v.reversed ? "true" : "false"},
        {kBNPropertySerialControlState, std::to_string(v.serialControlState)},
        {kBNPropertySerialPort, quoted(v.serialPort)},
        {kBNPropertySerialType, std::to_string(v.serialType)},
        {kBNPropertySwrLabel, quoted(record.swrLabel)},
        {kBNPropertySwrValue, number(record.swrValue)},
        {"time", quoted(platform::isoTimeText(record.time))},
        {kBNPropertyTransmitting, trueFalseOrNull(v.transmitting)},
        {kBNPropertyTrip, v.trip ? "true" : "false"},
        {kBNPropertyTripActions, tripActionTexts(v.tripActions)},
        {kBNPropertyTripCannotAct, v.tripCannotAct ? "true" : "false"},
        {kBNPropertyTripCause, v.trip ? quoted(v.tripCause) : "null"},
        {kBNPropertyUpdateInterval, number(v.updateInterval)},
        {kBNPropertyVersion, quotedOrNull(v.version)},
    };
    std::vector<std::pair<std::string_view, std::string>> extras;
    // The keys are views of the caller's strings, which live until the call returns. Each extra is
    // written as a JSON string, even when its text looks like a number.
    for (const auto& [key, text] : texts) extras.emplace_back(key, quoted(text));
    // The merge below goes through the extras once, so they must be in key order whatever order
    // the caller gave.
    std::sort(extras.begin(), extras.end());
    std::string out = "{";
    out.reserve(1024);
    // Expects a value that is already JSON and writes the key as it stands, so a key must hold
    // nothing that needs escaping.
    const auto add = [&out](const std::pair<std::string_view, std::string>& field) {
        if (out.size() > 1) out.push_back(',');
        out.push_back('"');
        out.append(field.first);
        out += "\":";
        out += field.second;
    };
    auto extra = extras.begin();
    for (const auto& field : fields) {
        // Extras that sort below the next field go in ahead of it: "tick" comes before "time". A
        // key equal to a field's is not below it, so that extra follows the field instead of
        // replacing it.
        for (; extra != extras.end() && extra->first < field.first; ++extra) add(*extra);
        add(field);
    }
    // What is left sorts at or after the last fixed key.
    for (; extra != extras.end(); ++extra) add(*extra);
    out.push_back('}');
    return out;
}

// Lets other code write a single value just as the snapshot does, with the same null and "inf"
// texts.
std::string BNSnapshotNumber(float value) { return number(value); }

// Collects the current state from the model, the serial link and the station into one plain value.
// The initializers must keep the order in which BNSnapshotValues declares its members, or this
// does not compile. With no image connected the name is left empty, which BNSnapshotText() turns
// into null.
BNSnapshotValues BNSnapshotValuesOf(const BNDisplayModel& m, const BNSerialControl& link, const BNStation& station) {
    return {
        .forwardValue = {m.forwardValue()},
        .forwardMinValue = {m.forwardMinValue()},
        .forwardMaxValue = {m.forwardMaxValue()},
        .reverseValue = {m.reverseValue()},
        .reverseMinValue = {m.reverseMinValue()},
        .reverseMaxValue = {m.reverseMaxValue()},
        .updateInterval = {m.updateInterval()},
        .currentRange = m.currentRange(),
        .ledType = m.ledType(),
        .serialType = m.serialType(),
        .ledDecayRate = m.ledDecayRate(),
        .rangeDropRate = m.rangeDropRate(),
        .serialControlState = link.serialControlState(),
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
