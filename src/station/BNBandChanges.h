// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "station/BNBandTally.h"

// The band readings not yet written: a tally per band and hour (since the
// epoch, UTC), a tally per band and 10 kHz bin (by the bin's lowest
// frequency; a band without a frequency has no bins) and each band's last
// reading. Its size grows with the bands and hours seen, not with the
// readings.
class BNBandChanges {
public:
    static constexpr std::int64_t kBinHertz = 10'000;

    struct Last {
        double swr = 0.0;
        std::optional<std::int64_t> frequencyHertz;
        std::int64_t seenMs = 0;
    };
    using Key = std::pair<std::string, std::int64_t>;

    void add(const std::string& band, std::optional<std::int64_t> frequencyHertz, double swr, double forwardWatts,
             std::int64_t seenMs);
    // Takes in what an earlier, unwritten set holds.
    void merge(const BNBandChanges& other);
    bool empty() const { return hours_.empty(); }
    std::int64_t samples() const { return samples_; }
    void clear() { *this = BNBandChanges(); }

    const std::map<Key, BNBandTally>& hours() const { return hours_; }
    const std::map<Key, BNBandTally>& bins() const { return bins_; }
    const std::map<std::string, Last>& last() const { return last_; }

    static std::int64_t hourOf(std::int64_t ms) { return floorDivide(ms, 3'600'000); }
    static std::int64_t binOf(std::int64_t hertz) { return floorDivide(hertz, kBinHertz) * kBinHertz; }

private:
    static std::int64_t floorDivide(std::int64_t value, std::int64_t by) {
        return value / by - (value % by != 0 && value < 0 ? 1 : 0);
    }

    std::map<Key, BNBandTally> hours_;
    std::map<Key, BNBandTally> bins_;
    std::map<std::string, Last> last_;
    std::int64_t samples_ = 0;
};
