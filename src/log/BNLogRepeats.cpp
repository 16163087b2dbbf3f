// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/BNLogRepeats.h"

// A clock that went back (a new run loop) starts a new window.
bool BNLogRepeats::withinWindow(const Seen& seen, double nowSeconds) {
    return nowSeconds >= seen.firstSeconds && nowSeconds - seen.firstSeconds < kWindowSeconds;
}

bool BNLogRepeats::admit(const std::string& text, double nowSeconds) {
    const auto known = seen_.find(text);
    if (known != seen_.end() && withinWindow(known->second, nowSeconds)) {
        ++known->second.repeats;
        return false;
    }
    if (known != seen_.end()) {
        known->second = {nowSeconds, 0};
    } else if (seen_.size() < kMostTracked) {
        seen_.emplace(text, Seen{nowSeconds, 0});
    }
    return true;
}

std::vector<BNLogRepeats::Summary> BNLogRepeats::takeEnded(double nowSeconds) {
    std::vector<Summary> ended;
    for (auto entry = seen_.begin(); entry != seen_.end();) {
        if (withinWindow(entry->second, nowSeconds)) {
            ++entry;
            continue;
        }
        if (entry->second.repeats > 0) ended.push_back({entry->first, entry->second.repeats});
        entry = seen_.erase(entry);
    }
    return ended;
}

namespace {

// 6744 -> "6,744": counts of a flood are read at a glance.
std::string grouped(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string shown;
    shown.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) shown.push_back(',');
        shown.push_back(digits[i]);
    }
    return shown;
}

}  // namespace

// The label and line stay in front, so the summary reads as that line's.
std::string BNLogRepeatsLine(const BNLogRepeats::Summary& summary) {
    const auto dash = summary.text.find(" - ");
    const std::size_t split = dash == std::string::npos ? 0 : dash + 3;
    return summary.text.substr(0, split) + "... " + grouped(summary.repeats) + " more in the last minute: " +
           summary.text.substr(split);
}
