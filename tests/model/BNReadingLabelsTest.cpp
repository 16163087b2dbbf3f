// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "model/BNReadingLabels.h"

namespace {

// Checks the pure functions that turn power readings into the standing wave ratio, watt labels and
// the middle mark of a scale. Each test feeds a table of inputs and compares exact results, so the
// edge cases are part of the contract. Only the separator test touches shared state, the process
// locale, and has to put it back.
TEST(BNReadingLabelsTest, SwrFollowsTheTableIncludingItsUndefinedCases) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float forward, reverse, swr;
        const char* label;
    };
    // With r as the root of reverse over forward, the value is (1 + r) / (1 - r): 100 and 1 give
    // 1.1 / 0.9. Equal powers divide by zero and give infinity. More reverse than forward power
    // would turn negative and is reported as 0.
    const Case cases[] = {
        {100, 0, 1.0f, "1.0"},      {100, 1, 1.2222223f, "1.2"}, {100, 25, 3.0f, "3.0"}, {100, 100, inf, "inf"},
        {100, 200, 0.0f, "N/A"},    {0, 0, NAN, "N/A"},          {0, 5, NAN, "N/A"},     {5, -1, NAN, "N/A"},
    };
    for (const auto& c : cases) {
        const float swr = BNSwrValue(c.forward, c.reverse);
        if (std::isnan(c.swr)) {
            EXPECT_TRUE(std::isnan(swr)) << c.forward << "/" << c.reverse;
        } else {
            EXPECT_EQ(swr, c.swr) << c.forward << "/" << c.reverse;
        }
        EXPECT_EQ(BNSwrLabelText(swr), c.label) << c.forward << "/" << c.reverse;
    }
}

TEST(BNReadingLabelsTest, WattLabelsRoundHalfUpOnTheExactValue) {
    // Rounding looks at the stored float, not at its decimal spelling: 2.675f lies just below
    // 2.675 and gives 2.67, while 0.125 is an exact tie and goes up. Negative ties go away from
    // zero, and a result of zero carries no minus sign.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0.00 W"},     {0.125f, "0.13 W"},    {2.675f, "2.67 W"},        {1.4f, "1.40 W"},
        {14.0f, "14.00 W"},   {140.0f, "140.00 W"},  {0.015625f, "0.02 W"},     {0.005f, "0.00 W"},
        {99.995f, "100.00 W"}, {12345.678f, "12345.68 W"}, {-0.125f, "-0.13 W"}, {-0.001f, "0.00 W"},
    };
    for (const auto& [watts, label] : cases) {
        EXPECT_EQ(BNWattLabelText(static_cast<double>(watts), '.'), label) << watts;
    }
}

TEST(BNReadingLabelsTest, WattLabelsUseTheUsersDecimalSeparator) {
    EXPECT_EQ(BNWattLabelText(1.4f, ','), "1,40 W");
    // Copied, because a later setlocale call may overwrite the string it returned.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is missing; scripts/setup.sh generates it as root";
    }
    EXPECT_EQ(BNUserDecimalSeparator(), ',');
    EXPECT_EQ(BNWattLabelText(0.125, BNUserDecimalSeparator()), "0,13 W");
    EXPECT_EQ(BNSwrLabelText(1.2222223f), "1.2") << "the SWR label keeps its point";
    // The locale holds for the whole process, so it is restored before other tests run.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(BNUserDecimalSeparator(), '.');
}

TEST(BNReadingLabelsTest, MidScaleIsHalfTheSpanOfTheIntegerParts) {
    struct Case {
        float upper, lower;
        std::int32_t mid;
    };
    // Fractions are cut before the subtraction, and the half is cut toward zero: 9.9 gives 9 / 2 =
    // 4, and -3.5 gives -3 / 2 = -1. For 10 and 2 the result is 4, half the span and not the
    // midpoint 6. 3e9 exceeds 32 bits and is held at 2147483647 before halving.
    const Case cases[] = {{1.4f, 0, 0}, {14, 0, 7}, {140, 0, 70}, {10, 2, 4}, {9.9f, 0, 4}, {0, 0, 0}, {-3.5f, 0, -1},
                          {3e9f, 0, 1073741823}};
    for (const auto& c : cases) EXPECT_EQ(BNMidScaleValue(c.upper, c.lower), c.mid) << c.upper << " " << c.lower;
}

}  // namespace
