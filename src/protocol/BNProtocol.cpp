// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/BNProtocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

// Converts between the characters of the meter's wire format and the program's values: commands,
// measure and rate letters, range codes and number fields. The functions keep no state. Letters
// and codes that are not known fall to a default instead of failing, except in
// BNRangeCodeMeaning(), which reports them as not recognised.
std::string BNCommandWithOffset(char base, std::int32_t value) {
    return std::string(1, static_cast<char>(base + value));
}

BNMeasure BNMeasureForLetter(char letter) {
    return letter == kBNMeasureAverageLetter ? BNMeasureAverage : BNMeasurePeak;
}

char BNLetterForMeasure(std::int32_t measure) {
    return measure == BNMeasureAverage ? kBNMeasureAverageLetter : kBNMeasurePeakLetter;
}

BNRate BNRateForLetter(char letter) {
    if (letter == kBNRateSlowLetter) return BNRateSlow;
    if (letter == kBNRateMediumLetter) return BNRateMedium;
    return BNRateFast;
}

char BNLetterForRate(std::int32_t rate) {
    if (rate == BNRateSlow) return kBNRateSlowLetter;
    if (rate == BNRateMedium) return kBNRateMediumLetter;
    return kBNRateFastLetter;
}

BNRangeCode BNRangeCodeMeaning(char code) {
    switch (code) {
        case kBNRangeCodeUnchanged: return {true, std::nullopt};
        // Digit and letter name the same range, so "2" and "M" both give 14 W.
        case '1': case 'L': return {true, kBNRangeFullScales[0]};
        case '2': case 'M': return {true, kBNRangeFullScales[1]};
        case '3': case 'H': return {true, kBNRangeFullScales[2]};
        default: return {};
    }
}

char BNRangeCodeForRange(std::int32_t range) { return static_cast<char>('1' + range); }

// For " -12.5W" start stops at 1, digitsStart is 2 and end stops at "W", so "12.5" is converted
// and then negated.
float BNReadNumberField(std::string_view field) {
    std::size_t start = 0;
    while (start < field.size() && std::isspace(static_cast<unsigned char>(field[start]))) ++start;
    std::size_t end = start;
    if (end < field.size() && (field[end] == '+' || field[end] == '-')) ++end;
    const std::size_t digitsStart = end;
    bool sawPoint = false;
    bool sawDigit = false;
    for (; end < field.size(); ++end) {
        const char c = field[end];
        if (c == '.' && !sawPoint) {
            sawPoint = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            sawDigit = true;
        } else {
            break;
        }
    }
    // A lone sign or point is no number.
    if (!sawDigit) return 0.0f;
    // from_chars takes no "+" and is locale-independent.
    const bool negative = field[start] == '-';
    float value = 0.0f;
    std::from_chars(field.data() + digitsStart, field.data() + end, value, std::chars_format::fixed);
    return negative ? -value : value;
}

std::string BNFormatNumberField(float watts) {
    // clamp would pass NaN through, so it becomes 0 first.
    const float clamped = std::clamp(std::isnan(watts) ? 0.0f : watts, 0.0f, 9999.0f);
    // The length is measured after rounding: 99.96 gives "99.96", then "100.0", both too long,
    // then "100", which is padded to "0100".
    for (int decimals = 2; decimals >= 0; --decimals) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, clamped, std::chars_format::fixed, decimals);
        const auto length = static_cast<std::size_t>(result.ptr - buffer);
        if (length <= kBNNumberFieldLength) {
            std::string field(kBNNumberFieldLength - length, '0');
            return field.append(buffer, length);
        }
    }
    return "9999";
}
