// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/BNReadingLabels.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>

namespace {

// Computes display values and texts from meter readings; the only outside state it reads is the C
// locale's decimal point. Watt texts are rounded on their decimal digits, not by arithmetic on the
// number. SWR passes through one classification, and the label text turns both the 0 of a reversed
// line and the NaN of no reading into "N/A".
constexpr int kFractionDigits = 2;
// Enough digits to write any float widened to double exactly.
constexpr int kExactDigits = 160;

// Adds one unit at the last digit of a decimal text of digits and one ".".
void incrementDecimal(std::string& digits) {
    // Carries from the right: "0.12" becomes "0.13", while "99.99" turns to "00.00" and gets its
    // leading 1 after the loop.
    for (auto i = digits.size(); i-- > 0;) {
        if (digits[i] == '.') continue;
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

std::int32_t truncateToInt32(float value) {
    if (std::isnan(value)) return 0;
    // As a float this limit is 2147483648, so >= catches what the cast below could not hold.
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::string BNWattLabelText(double watts, char decimalSeparator) {
    if (std::isnan(watts)) return "NaN W";
    if (std::isinf(watts)) return watts > 0 ? "\xE2\x88\x9E W" : "-\xE2\x88\x9E W";
    const bool negative = std::signbit(watts);
    char buffer[512];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(watts), std::chars_format::fixed,
                                   kExactDigits).ptr;
    const std::string exact(buffer, end);
    const auto point = exact.find('.');
    std::string kept = exact.substr(0, point + 1 + kFractionDigits);
    // Half up: the first dropped digit decides, since 5 followed by anything
    // at all is at least half.
    if (exact[point + 1 + kFractionDigits] >= '5') incrementDecimal(kept);
    // The separator changes only after rounding, because incrementDecimal skips nothing but ".".
    kept[kept.find('.')] = decimalSeparator;
    // A reading of -0.001 is cut to zeros and shows "0.00 W" without a minus sign.
    const bool isZero = kept.find_first_not_of(std::string("0") + decimalSeparator) == std::string::npos;
    return (negative && !isZero ? "-" : "") + kept + " W";
}

char BNUserDecimalSeparator() {
    const std::lconv* conventions = std::localeconv();
    if (conventions == nullptr || conventions->decimal_point == nullptr || conventions->decimal_point[0] == '\0') {
        return '.';
    }
    return conventions->decimal_point[0];
}

std::int32_t BNMidScaleValue(float upper, float lower) {
    // Opposite extremes differ by 4294967295, which needs 64 bits; half of that fits 32 again.
    const std::int64_t span = std::int64_t{truncateToInt32(upper)} - std::int64_t{truncateToInt32(lower)};
    return static_cast<std::int32_t>(span / 2);
}

BNSwr BNSwrOf(float forward, float reverse) {
    // Forward 100 and reverse 4 give rho 0.2 and SWR 1.2 / 0.8 = 1.5.
    const float ratio = reverse / forward;
    const float rho = std::sqrt(ratio);
    const float swr = (1.0f + rho) / (1.0f - rho);
    const float none = std::numeric_limits<float>::quiet_NaN();
    // Tested first, since NaN would fall through the tests below and pass as measured. Zero
    // forward power ends here.
    if (std::isnan(swr)) return {BNSwrCondition::noReading, none};
    if (std::isinf(swr)) return {BNSwrCondition::infinite, swr};
    if (swr < 1.0f) return {BNSwrCondition::reversed, none};
    return {BNSwrCondition::measured, swr};
}

float BNSwrValue(float forward, float reverse) {
    const BNSwr swr = BNSwrOf(forward, reverse);
    return swr.condition == BNSwrCondition::reversed ? 0.0f : swr.value;
}

std::string BNSwrLabelText(float swr) {
    if (std::isnan(swr) || swr < 1.0f) return "N/A";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(swr), std::chars_format::fixed, 1).ptr;
    return std::string(buffer, end);
}
