// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "station/BNAdifRecord.h"

// A QSO as it was logged, with what the meter measured while it was made.
struct BNQso {
    struct Measured {
        float averageWatts = 0.0f;
        float peakWatts = 0.0f;
        std::optional<float> swrMax;  // none when no reading had an SWR
        std::size_t readings = 0;
    };

    // The WSJT-X instance that logged it.
    std::string source;
    std::string call;
    std::string mode;
    std::optional<std::string> band;
    std::optional<std::chrono::system_clock::time_point> timeOn;
    std::optional<std::chrono::system_clock::time_point> timeOff;
    std::string typedPower;
    // None: no transmission seen between time on and time off.
    std::optional<Measured> measured;
    // The record as written to the file and forwarded.
    BNAdifRecord record;
};
