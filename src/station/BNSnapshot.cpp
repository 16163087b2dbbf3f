#include "station/BNSnapshot.h"
#include "names/BNNames.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace {

// A float as the number it reads as ("1.4", not 1.399999976158142). JSON
// has no infinity or NaN: an infinite value is the text "inf" (or "-inf"),
// so that an infinite SWR never reads as "no reading", which is null (NaN).
nlohmann::json number(float value) {
    if (std::isnan(value)) return nullptr;
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double widened = 0.0;
    std::from_chars(buffer, end, widened);
    return widened;
}

}  // namespace

nlohmann::json BNSnapshot(const BNDisplayModel& m, const BNSerialControl& link, const BNStation& station) {
    const auto peak = [](std::optional<float> watts) { return watts ? number(*watts) : nlohmann::json(nullptr); };
    return {
        {kBNPropertyForwardValue, number(m.forwardValue())},
        {kBNPropertyForwardValueLabel, m.forwardValueLabel()},
        {kBNPropertyForwardMinValue, number(m.forwardMinValue())},
        {kBNPropertyForwardMaxValue, number(m.forwardMaxValue())},
        {kBNPropertyForwardMinLabel, m.forwardMinLabel()},
        {kBNPropertyForwardMidLabel, m.forwardMidLabel()},
        {kBNPropertyForwardMaxLabel, m.forwardMaxLabel()},
        {kBNPropertyReverseValue, number(m.reverseValue())},
        {kBNPropertyReverseValueLabel, m.reverseValueLabel()},
        {kBNPropertyReverseMinValue, number(m.reverseMinValue())},
        {kBNPropertyReverseMaxValue, number(m.reverseMaxValue())},
        {kBNPropertyReverseMinLabel, m.reverseMinLabel()},
        {kBNPropertyReverseMidLabel, m.reverseMidLabel()},
        {kBNPropertyReverseMaxLabel, m.reverseMaxLabel()},
        {kBNPropertySwrValue, number(m.swrValue())},
        {kBNPropertySwrLabel, m.swrLabel()},
        {kBNPropertyVersion, m.version() ? nlohmann::json(*m.version()) : nlohmann::json(nullptr)},
        {kBNPropertyIsConnected, m.isConnected()},
        {kBNPropertyConnectedImage, m.connectedImage() ? nlohmann::json(m.connectedImage()->name()) : nlohmann::json(nullptr)},
        {kBNPropertyUpdateInterval, number(m.updateInterval())},
        {kBNPropertyCurrentRange, m.currentRange()},
        {kBNPropertyLedType, m.ledType()},
        {kBNPropertySerialType, m.serialType()},
        {kBNPropertyLedDecayRate, m.ledDecayRate()},
        {kBNPropertyRangeDropRate, m.rangeDropRate()},
        {kBNPropertySerialPort, link.serialPort()},
        {kBNPropertySerialControlState, link.serialControlState()},
        {kBNPropertyPeakForwardValue, peak(station.peakForwardValue())},
        {kBNPropertyPeakReverseValue, peak(station.peakReverseValue())},
        {kBNPropertyAlarm, station.alarm()},
    };
}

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
        .version = m.version(),
        .connectedImage = m.connectedImage() ? m.connectedImage()->name() : std::string(),
        .serialPort = link.serialPort(),
    };
}
