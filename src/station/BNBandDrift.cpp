// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNBandDrift.h"

namespace {

// Tells when a band's recent SWR rises above its own past. add() sums the readings by minute;
// judge() sets recentMean() against referenceOf() and reports a band only when its place in
// drifting_ changes. Times should come in order, as old minutes leave from the front only.
constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;

std::int64_t floorDivide(std::int64_t value, std::int64_t by) {
    // Plain division rounds towards zero; this rounds down, so -1 ms falls in minute -1 and not in
    // minute 0.
    return value / by - (value % by != 0 && value < 0 ? 1 : 0);
}

}  // namespace

// A minute's readings in one entry: an hour of a band is 60 entries at most.
void BNBandDrift::add(const std::string& band, double swr, std::int64_t ms) {
    auto& minutes = recent_[band];
    const std::int64_t minute = floorDivide(ms, kMinuteMs);
    if (minutes.empty() || minutes.back().minute != minute) minutes.push_back({minute, 0, 0.0});
    minutes.back().readings += 1;
    minutes.back().swrSum += swr;
    while (minutes.front().minute <= minute - 60) minutes.pop_front();
}

std::optional<double> BNBandDrift::recentMean(const std::string& band, std::int64_t nowMs) {
    auto found = recent_.find(band);
    if (found == recent_.end()) return std::nullopt;
    auto& minutes = found->second;
    // Halfway through minute 100 this gives 41, so minutes 41 to 100 count: the same 60 that add()
    // keeps.
    const std::int64_t oldest = floorDivide(nowMs - kHourMs, kMinuteMs) + 1;
    while (!minutes.empty() && minutes.front().minute < oldest) minutes.pop_front();
    std::int64_t readings = 0;
    double sum = 0.0;
    for (const Minute& minute : minutes) {
        readings += minute.readings;
        sum += minute.swrSum;
    }
    if (readings < kFewestRecentReadings) return std::nullopt;
    return sum / static_cast<double>(readings);
}

// The 30 days before the last hour, asked again when the hour turns.
std::optional<double> BNBandDrift::referenceOf(const std::string& band, std::int64_t nowMs, const Reference& reference) {
    const std::int64_t hour = floorDivide(nowMs, kHourMs);
    auto found = references_.find(band);
    // A missing median is kept too, so a band with too little history is not asked about again
    // within the hour.
    if (found != references_.end() && found->second.hour == hour) return found->second.median;
    // In hour 1000 this is 999, and the reference covers hours 279 to 998, clear of the readings
    // being judged.
    const std::int64_t lastHourBegan = floorDivide(nowMs - kHourMs, kHourMs);
    const auto median = reference(band, lastHourBegan - std::int64_t{kReferenceDays} * 24, lastHourBegan);
    references_[band] = {hour, median};
    return median;
}

std::vector<BNBandDrift::Change> BNBandDrift::judge(std::int64_t nowMs, double margin, const Reference& reference) {
    std::vector<Change> changes;
    for (const auto& entry : recent_) {
        const std::string& band = entry.first;
        const auto recent = recentMean(band, nowMs);
        if (!recent) continue;  // too little transmitted to say
        const auto median = referenceOf(band, nowMs, reference);
        if (!median) continue;
        // With a median of 1.4 and a margin of 0.5, a mean of 2.0 drifts and one of 1.8 does not.
        const bool drifting = *recent > *median + margin;
        if (drifting == drifting_.contains(band)) continue;
        if (drifting) {
            drifting_.insert(band);
        } else {
            drifting_.erase(band);
        }
        changes.push_back({band, drifting, *recent, *median});
    }
    return changes;
}
