// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

// The readings of the last hour, one sample per poll cycle, in a ring of
// fixed size: memory stays flat however long the station runs. A sample that
// is not connected marks a gap, so a chart draws no line across it.
class BNHistory {
public:
    struct Sample {
        double seconds = 0.0;
        float forwardWatts = 0.0f;
        float reverseWatts = 0.0f;
        float swr = 0.0f;
        bool connected = true;
    };

    // One hour at the fastest poll interval of the table (0.25 s).
    static constexpr std::size_t kCapacity = 4 * 3600;

    explicit BNHistory(std::size_t capacity = kCapacity);

    void add(const Sample& sample);
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return ring_.size(); }
    // The i-th sample, oldest first.
    const Sample& at(std::size_t i) const;
    // The samples no older than `seconds` before the newest, oldest first.
    std::vector<Sample> last(double seconds) const;

private:
    std::vector<Sample> ring_;
    std::size_t next_ = 0;
    std::size_t size_ = 0;
};
