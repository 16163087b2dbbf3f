#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "station/BNStation.h"

// The display model's properties (keys named as the properties, the image by
// its name), the link's port and state, and the station's peaks and alarm,
// as one JSON object.
nlohmann::json BNSnapshot(const BNDisplayModel& model, const BNSerialControl& link, const BNStation& station);

// What a snapshot is made from: the stored values, from which every label
// and the SWR derive. Cheap to take and to compare, so that a line is made
// only when something changed. Floats are kept as their bits, so that a NaN
// equals itself.
struct BNSnapshotValues {
    std::array<std::uint32_t, 7> floats{};
    std::array<std::int32_t, 6> integers{};
    std::optional<float> peakForward, peakReverse;
    bool isConnected = false;
    bool alarm = false;
    std::optional<std::string> version;
    std::string connectedImage;
    std::string serialPort;

    bool operator==(const BNSnapshotValues&) const = default;
};
BNSnapshotValues BNSnapshotValuesOf(const BNDisplayModel& model, const BNSerialControl& link, const BNStation& station);
