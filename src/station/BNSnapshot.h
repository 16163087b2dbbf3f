// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <initializer_list>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "station/BNStation.h"

// The display model's properties (keys named as the properties, the image by
// its name), the link's port and state, the station's peaks and alarm, and
// the radio's frequency, band and PTT, the trip and what its actions did
// ("tripActions": the texts) and its cause, every alarm that stands
// ("alarms": their causes), the bands whose SWR drifts, and the given
// texts, as one line of JSON, written directly (it is made for
// every reading). Text that is not valid UTF-8 gets U+FFFD for each bad byte.
std::string BNSnapshotText(const BNDisplayModel& model, const BNSerialControl& link, const BNStation& station,
                           std::initializer_list<std::pair<const char*, std::string>> texts = {});

// A number as a snapshot writes it: "1.4", "14.0", "inf" (quoted), null for NaN.
std::string BNSnapshotNumber(float value);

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
