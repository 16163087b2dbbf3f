// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstdint>

// A float compared by its bits: a NaN equals itself, so "no reading" twice
// is no change.
struct BNExactFloat {
    float value = 0.0f;

    operator float() const { return value; }
    bool operator==(const BNExactFloat& other) const {
        return std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(other.value);
    }
};
