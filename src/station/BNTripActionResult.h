// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What one of the trip's actions did, in the words the operator reads at the
// station: the banner, the log, the headless line, MQTT and the page say the
// same text.
struct BNTripActionResult {
    // "unkey", "haltWsjtx", "command", or "none" when no action could act.
    std::string action;
    std::string text;
    // After this result the transmitter may still be on.
    bool transmitterMayBeOn = false;

    bool operator==(const BNTripActionResult&) const = default;
};
