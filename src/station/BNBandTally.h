// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>

// How many readings, their SWR's sum, lowest and highest, the highest
// forward power and when the last came: enough for a mean, and two tallies
// merge into the tally of both.
struct BNBandTally {
    std::int64_t samples = 0;
    double swrSum = 0.0;
    double swrLowest = 0.0;
    double swrHighest = 0.0;
    double forwardHighestWatts = 0.0;
    std::int64_t lastSeenMs = 0;  // since the epoch

    void add(double swr, double forwardWatts, std::int64_t seenMs) {
        merge({1, swr, swr, swr, forwardWatts, seenMs});
    }
    void merge(const BNBandTally& other) {
        if (other.samples == 0) return;
        swrLowest = samples == 0 ? other.swrLowest : std::min(swrLowest, other.swrLowest);
        swrHighest = samples == 0 ? other.swrHighest : std::max(swrHighest, other.swrHighest);
        forwardHighestWatts = samples == 0 ? other.forwardHighestWatts : std::max(forwardHighestWatts, other.forwardHighestWatts);
        lastSeenMs = samples == 0 ? other.lastSeenMs : std::max(lastSeenMs, other.lastSeenMs);
        samples += other.samples;
        swrSum += other.swrSum;
    }
    double meanSwr() const { return samples > 0 ? swrSum / static_cast<double>(samples) : 0.0; }
};
