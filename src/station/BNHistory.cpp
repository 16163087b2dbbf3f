// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNHistory.h"

#include <algorithm>

// Keeps samples in a ring where next_ is the slot to write and size_ the number filled, and reads
// them back by counting on from the oldest. A capacity of 0 becomes 1, so the modulo never divides
// by zero.
BNHistory::BNHistory(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

void BNHistory::add(const Sample& sample) {
    ring_[next_] = sample;
    next_ = (next_ + 1) % ring_.size();
    size_ = std::min(size_ + 1, ring_.size());
}

const BNHistory::Sample& BNHistory::at(std::size_t i) const {
    // Adding the ring's size first keeps the unsigned subtraction from wrapping: with 4 slots,
    // next_ 1 and size_ 3, the oldest is (1 + 4 - 3) % 4 = 2.
    const std::size_t oldest = (next_ + ring_.size() - size_) % ring_.size();
    return ring_[(oldest + i) % ring_.size()];
}

std::vector<BNHistory::Sample> BNHistory::last(double seconds) const {
    std::vector<Sample> samples;
    if (size_ == 0) return samples;
    const double since = at(size_ - 1).seconds - seconds;
    std::size_t first = size_;
    while (first > 0 && at(first - 1).seconds >= since) --first;
    samples.reserve(size_ - first);
    for (std::size_t i = first; i < size_; ++i) samples.push_back(at(i));
    return samples;
}
