// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "protocol/BNProtocol.h"

namespace {

// Pins down the text forms of a wattmeter protocol: four-character number fields, one-letter codes
// for measure, rate and range, and one-digit commands. One table of number fields is read twice,
// once under the current locale and once under a German one, so that both runs have to give the
// same values. The other tests compare conversions with fixed results and, for rates and ranges,
// convert there and back.
struct NumberFieldCase {
    const char* field;
    float watts;
};

// Reading skips leading blanks and stops at the first character that does not fit: "1.2." gives
// 1.2 and "1e3 " gives 1, as exponents are not taken. A field without a digit gives 0.
const NumberFieldCase kNumberFields[] = {
    {"0100", 100.0f}, {" 1.5", 1.5f}, {"1.5W", 1.5f},  {"+2.0", 2.0f}, {"----", 0.0f}, {"abcd", 0.0f},
    {"1.25", 1.25f},  {"-1.5", -1.5f}, {"1.2.", 1.2f}, {".5  ", 0.5f}, {"    ", 0.0f}, {"5.  ", 5.0f},
    {"1e3 ", 1.0f},   {"\t7 x", 7.0f}, {"+.  ", 0.0f},
};

TEST(BNProtocolTest, ReadsTheNumberFieldFromItsLongestNumericBeginning) {
    for (const auto& c : kNumberFields) EXPECT_EQ(BNReadNumberField(c.field), c.watts) << '"' << c.field << '"';
}

TEST(BNProtocolTest, ReadsTheNumberFieldWithAPointUnderACommaLocale) {
    // Copied into a string because a later setlocale may overwrite the text behind the returned
    // pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is missing; scripts/setup.sh generates it as root";
    }
    for (const auto& c : kNumberFields) EXPECT_EQ(BNReadNumberField(c.field), c.watts) << '"' << c.field << '"';
    EXPECT_EQ(BNFormatNumberField(1.25f), "1.25");
    // The locale belongs to the whole process, so later tests would otherwise run with a decimal
    // comma.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(BNProtocolTest, WritesFourCharacterNumberFieldsThatReadBack) {
    // Decimals give way to the width: 9.999 would round to 10.00, five characters, so it becomes
    // 10.0, and 99.96 becomes 0100. Values beyond the field end at 9999, negative ones at 0.00.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0.00"}, {1.25f, "1.25"}, {9.999f, "10.0"}, {14.0f, "14.0"}, {99.96f, "0100"},
        {140.0f, "0140"}, {9999.0f, "9999"}, {20000.0f, "9999"}, {-3.0f, "0.00"},
    };
    for (const auto& [watts, field] : cases) {
        EXPECT_EQ(BNFormatNumberField(watts), field) << watts;
        EXPECT_EQ(std::string(BNFormatNumberField(watts)).size(), kBNNumberFieldLength);
    }
}

TEST(BNProtocolTest, MapsLettersAndRangeCodesExactly) {
    EXPECT_EQ(BNMeasureForLetter('A'), BNMeasureAverage);
    // Only a capital A means average; '\xC4', negative where char is signed, must fall to peak
    // like the others.
    for (char letter : {'P', 'a', ' ', '\xC4'}) EXPECT_EQ(BNMeasureForLetter(letter), BNMeasurePeak) << letter;
    EXPECT_EQ(BNRateForLetter('S'), BNRateSlow);
    EXPECT_EQ(BNRateForLetter('M'), BNRateMedium);
    for (char letter : {'F', 's', 'm', '0'}) EXPECT_EQ(BNRateForLetter(letter), BNRateFast) << letter;
    for (int value = 0; value < 3; ++value) {
        EXPECT_EQ(BNRateForLetter(BNLetterForRate(value)), value);
        EXPECT_EQ(BNRangeCodeMeaning(BNRangeCodeForRange(value)).fullScale, kBNRangeFullScales[value]);
    }

    const std::pair<char, std::optional<float>> codes[] = {
        {'1', 1.4f}, {'L', 1.4f}, {'2', 14.0f}, {'M', 14.0f}, {'3', 140.0f}, {'H', 140.0f}};
    for (const auto& [code, fullScale] : codes) {
        EXPECT_TRUE(BNRangeCodeMeaning(code).recognised) << code;
        EXPECT_EQ(BNRangeCodeMeaning(code).fullScale, fullScale) << code;
    }
    EXPECT_TRUE(BNRangeCodeMeaning('0').recognised);
    // '0' is a known code without a full scale, so callers have to test recognised and fullScale
    // separately.
    EXPECT_FALSE(BNRangeCodeMeaning('0').fullScale.has_value());
    for (char code : {'4', 'Z', 'l', 'h', ' '}) EXPECT_FALSE(BNRangeCodeMeaning(code).recognised) << code;
}

TEST(BNProtocolTest, BuildsDigitCommandsFromABaseAndAValue) {
    // The value counts on from the base digit, so 2 gives "3" here.
    EXPECT_EQ(BNCommandWithOffset(kBNCommandFixedRangeBase, 2), "3");
    EXPECT_EQ(BNCommandWithOffset(kBNCommandLedDecayRateBase, BNRateMedium), "5");
    EXPECT_EQ(BNCommandWithOffset(kBNCommandRangeDropRateBase, BNRateFast), "9");
}

}  // namespace
