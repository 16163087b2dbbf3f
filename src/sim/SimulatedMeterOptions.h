// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct SimulatedMeterOptions {
    float forwardWatts = 100.0f;
    float reverseWatts = 4.0f;
    // The forward power sweeps slowly around forwardWatts; the reverse power
    // keeps its ratio to it.
    bool moving = false;
    std::string version = "1.0a";
    double replyDelaySeconds = 0.0;
    // Commands answered before the meter falls silent.
    std::optional<int> silentAfter;
    // Each reply written in several pieces, a moment apart.
    bool split = false;
    // Every Nth reply is replaced by a bad frame (random text, a wrong
    // length or an unknown tag); 0 never.
    int garbageEvery = 0;
    // The reply to this command (counted from 1) carries a byte that is not UTF-8.
    std::optional<int> invalidUtf8At;
    // Commands answered before the meter closes its end, as an unplugged adapter.
    std::optional<int> hangUpAfter;
    std::uint32_t seed = 1;
};

}  // namespace sim
