// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNBandChanges.h"

// Gathers readings into tallies by hour and by frequency bin, and joins two such sets. A reading
// at 14,074,000 Hz goes to bin 14,070,000; without a frequency it counts in its hour only.
void BNBandChanges::add(const std::string& band, std::optional<std::int64_t> frequencyHertz, double swr,
                        double forwardWatts, std::int64_t seenMs) {
    hours_[{band, hourOf(seenMs)}].add(swr, forwardWatts, seenMs);
    if (frequencyHertz) bins_[{band, binOf(*frequencyHertz)}].add(swr, forwardWatts, seenMs);
    Last& last = last_[band];
    // A reading that arrives late never replaces a newer one.
    if (seenMs >= last.seenMs) last = {swr, frequencyHertz, seenMs};
    ++samples_;
}

void BNBandChanges::merge(const BNBandChanges& other) {
    for (const auto& [key, tally] : other.hours_) hours_[key].merge(tally);
    for (const auto& [key, tally] : other.bins_) bins_[key].merge(tally);
    for (const auto& [band, last] : other.last_) {
        auto [place, added] = last_.try_emplace(band, last);
        if (!added && last.seenMs > place->second.seenMs) place->second = last;
    }
    samples_ += other.samples_;
}
