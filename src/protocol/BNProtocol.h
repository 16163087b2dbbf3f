// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The meter's wire vocabulary: one-character commands, and reply frames of a
// tag, fields and a final ";", each of an exact length. Defined once here for
// the link, the display model, the response handler and the simulated meter.

// Commands.
inline constexpr char kBNCommandVersion = 'V';
inline constexpr char kBNCommandUserSettings = 'X';
inline constexpr char kBNCommandAutomaticRanging = '0';
inline constexpr char kBNCommandFixedRangeBase = '1';  // + range 0..2
inline constexpr char kBNCommandForwardPower = 'F';
inline constexpr char kBNCommandReversePower = 'R';
inline constexpr char kBNCommandForwardGraph = 'B';
inline constexpr char kBNCommandReverseGraph = 'C';
inline constexpr char kBNCommandLedType = 'M';
inline constexpr char kBNCommandSerialType = 'N';
inline constexpr char kBNCommandLedDecayRateBase = '4';    // + rate 0..2
inline constexpr char kBNCommandRangeDropRateBase = '7';   // + rate 0..2
inline constexpr char kBNCommandWriteSettings = 'W';

// The one-character text whose code is `base` plus `value`.
std::string BNCommandWithOffset(char base, std::int32_t value);
inline std::string BNCommand(char command) { return std::string(1, command); }

// Framing.
inline constexpr char kBNFrameTerminator = ';';
inline constexpr std::size_t kBNMinimumFrameLength = 3;

struct BNFrameShape {
    char tag;
    std::size_t length;
};
inline constexpr BNFrameShape kBNAutorangeFrame{'A', 3};
inline constexpr BNFrameShape kBNForwardGraphFrame{'B', 5};
inline constexpr BNFrameShape kBNReverseGraphFrame{'C', 5};
inline constexpr BNFrameShape kBNForwardPowerFrame{'F', 6};
inline constexpr BNFrameShape kBNReversePowerFrame{'R', 6};
inline constexpr BNFrameShape kBNVersionFrame{'V', 6};
inline constexpr BNFrameShape kBNUserSettingsFrame{'X', 7};

// Field positions, counted from the tag at 0.
inline constexpr std::size_t kBNRangeCodePosition = 1;         // A, B, C frames
inline constexpr std::size_t kBNNumberFieldPosition = 1;       // F, R frames
inline constexpr std::size_t kBNNumberFieldLength = 4;
inline constexpr std::size_t kBNVersionFieldPosition = 1;      // V frame
inline constexpr std::size_t kBNVersionFieldLength = 4;
inline constexpr std::size_t kBNLedTypePosition = 1;           // X frame
inline constexpr std::size_t kBNSerialTypePosition = 2;
inline constexpr std::size_t kBNLedDecayRatePosition = 3;
inline constexpr std::size_t kBNRangeDropRatePosition = 4;

// Settings values.
enum BNMeasure : std::int32_t { BNMeasureAverage = 0, BNMeasurePeak = 1 };
enum BNRate : std::int32_t { BNRateSlow = 0, BNRateMedium = 1, BNRateFast = 2 };

inline constexpr char kBNMeasureAverageLetter = 'A';
inline constexpr char kBNMeasurePeakLetter = 'P';
inline constexpr char kBNRateSlowLetter = 'S';
inline constexpr char kBNRateMediumLetter = 'M';
inline constexpr char kBNRateFastLetter = 'F';

// "A" is average; every other letter is peak.
BNMeasure BNMeasureForLetter(char letter);
char BNLetterForMeasure(std::int32_t measure);
// "S" is slow, "M" medium; every other letter is fast.
BNRate BNRateForLetter(char letter);
char BNLetterForRate(std::int32_t rate);

// Ranges: 0, 1, 2 are the fixed ranges of 1.4 W, 14 W and 140 W.
inline constexpr std::int32_t kBNRangeCount = 3;
inline constexpr float kBNRangeFullScales[kBNRangeCount] = {1.4f, 14.0f, 140.0f};
inline constexpr char kBNRangeCodeUnchanged = '0';

// What a range code means: not a code at all, "unchanged", or a full scale.
struct BNRangeCode {
    bool recognised = false;
    std::optional<float> fullScale;
};
BNRangeCode BNRangeCodeMeaning(char code);
// The digit code ("1" to "3") of a fixed range 0..2.
char BNRangeCodeForRange(std::int32_t range);

// Reads the number field of an F or R frame: leading white space skipped,
// then the longest beginning that reads as [+-]digits with at most one ".";
// the point is "." in every locale. A field with no number reads as 0.
float BNReadNumberField(std::string_view field);
// Writes watts as a number field of exactly four characters, as a meter sends
// it ("1.25", "14.0", "0140"); values are clamped to 0..9999.
std::string BNFormatNumberField(float watts);
