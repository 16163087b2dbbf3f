// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNQsoJson.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/IsoTime.h"

namespace {

// Builds the JSON text of one logged QSO, turning absent values into null so that the object has
// the same keys whether or not power was measured.
nlohmann::json timeOrNull(const std::optional<std::chrono::system_clock::time_point>& time) {
    return time ? nlohmann::json(platform::isoTimeText(*time)) : nlohmann::json(nullptr);
}

// Watts to 0.1 W and SWR to 0.01, as the file has them.
nlohmann::json rounded(std::optional<float> value, double perUnit) {
    // JSON has no NaN or infinity, so these become null like a missing value. Otherwise the value
    // is scaled, rounded and scaled back: 12.34 with perUnit 10 gives 123.4, then 123, then 12.3.
    if (!value || !std::isfinite(*value)) return nullptr;
    return std::round(static_cast<double>(*value) * perUnit) / perUnit;
}

}  // namespace

std::string BNQsoJsonText(const BNQso& qso) {
    const auto& measured = qso.measured;
    const nlohmann::json object{
        {"call", qso.call},
        {"mode", qso.mode},
        {"band", qso.band ? nlohmann::json(*qso.band) : nlohmann::json(nullptr)},
        {"timeOn", timeOrNull(qso.timeOn)},
        {"timeOff", timeOrNull(qso.timeOff)},
        {"typedPower", qso.typedPower},
        {"measured", measured.has_value()},
        {"averageWatts", rounded(measured ? std::optional<float>(measured->averageWatts) : std::nullopt, 10.0)},
        {"peakWatts", rounded(measured ? std::optional<float>(measured->peakWatts) : std::nullopt, 10.0)},
        {"swrMax", rounded(measured ? measured->swrMax : std::nullopt, 100.0)},
    };
    // With its default handler dump() throws on text that is not UTF-8; the indent of -1 keeps the
    // object on one line.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
