// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/BNExactFloat.h"
#include "station/BNTripActionResult.h"

class BNDisplayModel;
class BNSerialControl;
class BNStation;

// What a snapshot is made from: the stored values, from which every label
// and the SWR derive. Cheap to take and to compare, so that a line is made
// only when something changed.
struct BNSnapshotValues {
    BNExactFloat forwardValue, forwardMinValue, forwardMaxValue;
    BNExactFloat reverseValue, reverseMinValue, reverseMaxValue;
    BNExactFloat updateInterval;
    std::int32_t currentRange = 0, ledType = 0, serialType = 0, ledDecayRate = 0, rangeDropRate = 0;
    std::int32_t serialControlState = 0;
    std::optional<float> peakForward, peakReverse;
    bool isConnected = false;
    bool alarm = false;
    std::vector<std::string> alarms;
    bool reversed = false;
    std::optional<std::string> version;
    std::string connectedImage;
    std::string serialPort;
    std::optional<std::int64_t> frequency;
    std::optional<std::string> band;
    std::optional<bool> transmitting;
    std::string radioLink;
    bool trip = false;
    std::vector<BNTripActionResult> tripActions;
    std::string tripCause;
    bool tripCannotAct = false;
    std::vector<std::string> drift;

    bool operator==(const BNSnapshotValues&) const = default;
};
BNSnapshotValues BNSnapshotValuesOf(const BNDisplayModel& model, const BNSerialControl& link, const BNStation& station);
