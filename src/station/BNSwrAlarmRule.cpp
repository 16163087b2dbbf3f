#include "station/BNSwrAlarmRule.h"

#include <cmath>
#include <limits>

double BNSwrAlarmRule::swrOf(float forwardWatts, float reverseWatts) {
    if (forwardWatts <= 0.0f) return std::numeric_limits<double>::quiet_NaN();
    if (reverseWatts >= forwardWatts) return std::numeric_limits<double>::infinity();
    const double ratio = std::sqrt(std::max(0.0, static_cast<double>(reverseWatts) / forwardWatts));
    return (1.0 + ratio) / (1.0 - ratio);
}

bool BNSwrAlarmRule::update(double seconds, float forwardWatts, float reverseWatts, float fullScaleWatts) {
    const bool wasOn = on_;
    const double minimum = settings_.minimumForwardWatts.value_or(0.01 * fullScaleWatts);
    const double swr = swrOf(forwardWatts, reverseWatts);
    if (!(forwardWatts >= minimum) || forwardWatts <= 0.0f) {
        on_ = false;
        aboveSince_.reset();
        readingsAbove_ = 0;
        return on_ != wasOn;
    }
    if (swr > settings_.threshold) {
        if (!aboveSince_) aboveSince_ = seconds;
        ++readingsAbove_;
        if (readingsAbove_ >= 2 && seconds - *aboveSince_ >= settings_.persistenceSeconds) on_ = true;
    } else {
        aboveSince_.reset();
        readingsAbove_ = 0;
        if (swr < settings_.threshold - settings_.hysteresis) on_ = false;
    }
    return on_ != wasOn;
}
