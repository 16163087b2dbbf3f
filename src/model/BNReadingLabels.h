// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// The texts the meter panel shows, computed from the readings.

// The number with two fraction digits, rounded half away from zero on its
// exact binary value, the given decimal separator, no grouping, then " W":
// 0.125 gives "0.13 W", 2.675f (just below 2.675) gives "2.67 W".
std::string BNWattLabelText(double watts, char decimalSeparator);

// The decimal separator of the user's locale as the C library has it now.
char BNUserDecimalSeparator();

// Half the span of a scale from the integer parts of its ends, in integer
// arithmetic: 1.4 W gives 0, 140 W gives 70, 9.9 W gives 4.
std::int32_t BNMidScaleValue(float upper, float lower);

// What two readings say of the line. Reverse power above forward is no SWR
// at all: the coupler is connected the wrong way round.
enum class BNSwrCondition { noReading, measured, infinite, reversed };
struct BNSwr {
    BNSwrCondition condition;
    float value;  // 1 or more, or infinity; NaN without a reading or when reversed
};
// The one SWR rule, in single precision; every use of an SWR derives from it.
BNSwr BNSwrOf(float forward, float reverse);
inline constexpr const char* kBNReversedPowerText =
    "reverse power is above forward: is the coupler connected the wrong way round?";

// The display model's swrValue: NaN when undefined, 0 when the reverse
// reading exceeds the forward one, infinity when they are equal.
float BNSwrValue(float forward, float reverse);

// "N/A" below 1 or for NaN, else one digit after the point in every locale
// ("1.2", "inf").
std::string BNSwrLabelText(float swr);
