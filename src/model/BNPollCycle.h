// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One finished poll cycle: the forward and reverse readings the meter gave
// in the same cycle, and when the cycle ended (the run loop's clock, in
// seconds). Every output of readings follows these, never single replies,
// so none pairs a new forward reading with an old reverse one.
struct BNPollCycle {
    float forwardWatts = 0.0f;
    float reverseWatts = 0.0f;
    double endedSeconds = 0.0;
};
