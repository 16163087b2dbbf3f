/*
 * Reads the display model and the serial link into two forms: a JSON object for output, and a
 * struct of plain values. Both are built afresh at each call and keep no state here. In the JSON
 * each float passes through number(), which makes it readable; in the struct each float keeps its
 * exact bits. The JSON also carries the label texts, which the struct leaves out.
 */
#include "app/BNSnapshot.h"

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
    // Without a format, to_chars writes the shortest decimal that reads back as the same float,
    // which always fits in 32 characters. It adds no terminator, so `end` marks where the text
    // stops. Reading the text as a double turns the float 1.4 into the double nearest 1.4, which
    // the JSON then prints as 1.4.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double widened = 0.0;
    std::from_chars(buffer, end, widened);
    return widened;
}

}  // namespace

// A missing version or image is written as null, so the object has the same keys at every call.
nlohmann::json BNSnapshot(const BNDisplayModel& m, const BNSerialControl& link) {
    return {
        {"forwardValue", number(m.forwardValue())},
        {"forwardValueLabel", m.forwardValueLabel()},
        {"forwardMinValue", number(m.forwardMinValue())},
        {"forwardMaxValue", number(m.forwardMaxValue())},
        {"forwardMinLabel", m.forwardMinLabel()},
        {"forwardMidLabel", m.forwardMidLabel()},
        {"forwardMaxLabel", m.forwardMaxLabel()},
        {"reverseValue", number(m.reverseValue())},
        {"reverseValueLabel", m.reverseValueLabel()},
        {"reverseMinValue", number(m.reverseMinValue())},
        {"reverseMaxValue", number(m.reverseMaxValue())},
        {"reverseMinLabel", m.reverseMinLabel()},
        {"reverseMidLabel", m.reverseMidLabel()},
        {"reverseMaxLabel", m.reverseMaxLabel()},
        {"swrValue", number(m.swrValue())},
        {"swrLabel", m.swrLabel()},
        {"version", m.version() ? nlohmann::json(*m.version()) : nlohmann::json(nullptr)},
        {"isConnected", m.isConnected()},
        {"connectedImage", m.connectedImage() ? nlohmann::json(m.connectedImage()->name()) : nlohmann::json(nullptr)},
        {"updateInterval", number(m.updateInterval())},
        {"currentRange", m.currentRange()},
        {"ledType", m.ledType()},
        {"serialType", m.serialType()},
        {"ledDecayRate", m.ledDecayRate()},
        {"rangeDropRate", m.rangeDropRate()},
        {"serialPort", link.serialPort()},
        {"serialControlState", link.serialControlState()},
    };
}

// Floats are taken as bits because a NaN never equals itself as a float, while the same NaN bits
// do; 0.0 and -0.0 differ in this form. The floats and integers are known by position only, so
// their order must stay in step with whatever reads them. A missing image is an empty string here,
// not null.
BNSnapshotValues BNSnapshotValuesOf(const BNDisplayModel& m, const BNSerialControl& link) {
    return {
        .floats = {std::bit_cast<std::uint32_t>(m.forwardValue()), std::bit_cast<std::uint32_t>(m.forwardMinValue()),
                   std::bit_cast<std::uint32_t>(m.forwardMaxValue()), std::bit_cast<std::uint32_t>(m.reverseValue()),
                   std::bit_cast<std::uint32_t>(m.reverseMinValue()), std::bit_cast<std::uint32_t>(m.reverseMaxValue()),
                   std::bit_cast<std::uint32_t>(m.updateInterval())},
        .integers = {m.currentRange(), m.ledType(), m.serialType(), m.ledDecayRate(), m.rangeDropRate(),
                     link.serialControlState()},
        .isConnected = m.isConnected(),
        .version = m.version(),
        .connectedImage = m.connectedImage() ? m.connectedImage()->name() : std::string(),
        .serialPort = link.serialPort(),
    };
}
