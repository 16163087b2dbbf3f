// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/BNDisplayModel.h"

// The display model's values that reply frames can change, compared whole.
struct ModelValues {
    float forward = 0, reverse = 0, forwardMax = 1.4f, reverseMax = 0;
    std::optional<std::string> version;
    std::int32_t ledType = 0, serialType = 0, ledDecayRate = 0, rangeDropRate = 0;
    // Compares member by member and floats exactly, so expected values must match to the bit.
    bool operator==(const ModelValues&) const = default;
};

// Filled by position: the order must follow the declaration above, and two swapped floats would
// still compile.
inline ModelValues valuesOf(const BNDisplayModel& m) {
    return {m.forwardValue(), m.reverseValue(), m.forwardMaxValue(), m.reverseMaxValue(), m.version(),
            m.ledType(),      m.serialType(),   m.ledDecayRate(),    m.rangeDropRate()};
}
