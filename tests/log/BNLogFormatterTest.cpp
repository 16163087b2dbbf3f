// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>
#include <vector>

#include "log/BNLogFormatter.h"

namespace {

struct FormatCase {
    const char* format;
    std::vector<BNLogArgument> arguments;
    std::string expected;
};

// Both tests share this table, so the locale test makes the same demands. In %.1f, 1.25 lies
// exactly between two results and goes to the even digit, 1.2. In %05d the zeros follow the sign,
// giving -0042. Percent signs inside an argument are copied and not read as conversions.
std::vector<FormatCase> formatCases() {
    return {
        {"opening port %@\n", {"/dev/ttyUSB0"}, "opening port /dev/ttyUSB0\n"},
        {"%s and %@", {"8-bit", std::string_view("text")}, "8-bit and text"},
        {"after %d seconds", {3}, "after 3 seconds"},
        {"set update interval to %0.2f\n", {0.25}, "set update interval to 0.25\n"},
        {"set update interval to %0.2f\n", {5.0f}, "set update interval to 5.00\n"},
        {"%.1f|%f|%e|%g", {1.25, 0.5, 1500.0, 0.0001}, "1.2|0.500000|1.500000e+03|0.0001"},
        {"%5d|%-5d|%05d|%+d", {42, 42, -42, 7}, "   42|42   |-0042|+7"},
        {"%u %x %X %c", {4000000000u, 255, 255, 'F'}, "4000000000 ff FF F"},
        {"%lld %ld", {std::numeric_limits<long long>::min(), -1L}, "-9223372036854775808 -1"},
        {"%08.3f|%-8.1f|", {-3.14159, 2.0}, "-003.142|2.0     |"},
        {"%.01f %f", {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}, "inf -inf"},
        {"100%% of %@", {"F"}, "100% of F"},
        {"%5s|%-5s|%.2s", {"ab", "ab", "abcdef"}, "   ab|ab   |ab"},
        {"reply %@ with %d in it", {"%d%@%n", 1}, "reply %d%@%n with 1 in it"},
        // Text from outside that is not UTF-8: each bad byte becomes U+FFFD.
        {"cannot open %@\n", {"/dev/tty\xFF"}, "cannot open /dev/tty\xEF\xBF\xBD\n"},
    };
}

TEST(BNLogFormatterTest, RendersEachConversionLikePrintfInTheCLocale) {
    for (const auto& c : formatCases()) {
        EXPECT_EQ(BNFormatLogMessage(c.format, c.arguments), c.expected) << c.format;
    }
}

TEST(BNLogFormatterTest, KeepsTheDecimalPointUnderACommaLocale) {
    // The name is copied into a string because a later setlocale call may overwrite the storage
    // this pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed call leaves the locale as it was, so the skip below has nothing to restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is missing; scripts/setup.sh generates it as root";
    }
    // Under this locale plain printf would write 0,25 for 0.25, so the unchanged expectations show
    // that the formatter does not follow it.
    for (const auto& c : formatCases()) {
        EXPECT_EQ(BNFormatLogMessage(c.format, c.arguments), c.expected) << c.format;
    }
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
