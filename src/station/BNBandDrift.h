// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// When a band's SWR drifts: its mean over the last hour of transmitting is
// above the median of its hourly means over the 30 days before that hour by
// more than a margin. The antenna or the feed line is changing. Judged only
// with enough of both: kFewestRecentReadings in the last hour, and
// kFewestReferenceHours of records before it. A drift is told once, and
// again when the band comes back within the margin. It knows nothing of
// files: the reference is asked of the caller, at most once an hour a band.
class BNBandDrift {
public:
    static constexpr double kDefaultMargin = 0.5;
    static constexpr double kLowestMargin = 0.05;
    static constexpr double kHighestMargin = 10.0;
    static constexpr int kReferenceDays = 30;
    static constexpr int kFewestReferenceHours = 5;
    static constexpr std::int64_t kFewestRecentReadings = 30;

    struct Change {
        std::string band;
        bool drifting = false;
        double recentSwr = 0.0;     // the last hour's mean
        double referenceSwr = 0.0;  // the median before it
    };
    // The median of the band's hourly means in the hours [fromHour, toHour) (since the epoch); none without enough.
    using Reference = std::function<std::optional<double>(const std::string& band, std::int64_t fromHour, std::int64_t toHour)>;

    void add(const std::string& band, double swr, std::int64_t ms);
    // The bands whose drift began or ended, judged at `nowMs`.
    std::vector<Change> judge(std::int64_t nowMs, double margin, const Reference& reference);
    const std::set<std::string>& drifting() const { return drifting_; }

private:
    struct Minute {
        std::int64_t minute = 0;
        std::int64_t readings = 0;
        double swrSum = 0.0;
    };
    struct Cached {
        std::int64_t hour = 0;
        std::optional<double> median;
    };

    std::optional<double> recentMean(const std::string& band, std::int64_t nowMs);
    std::optional<double> referenceOf(const std::string& band, std::int64_t nowMs, const Reference& reference);

    std::map<std::string, std::deque<Minute>> recent_;
    std::map<std::string, Cached> references_;
    std::set<std::string> drifting_;
};
