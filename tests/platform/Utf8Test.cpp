// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"

using platform::isValidUtf8;
using platform::utf8OffsetOfLastUtf16Units;

namespace {

TEST(Utf8Test, AcceptsOnlyStrictUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"F0100;", true},
        {"\xC3\xA9", true},              // é
        {"\xE2\x82\xAC", true},          // €
        {"\xF0\x9F\x93\xBB", true},      // 📻
        {"\xFF", false},
        {"\xC3", false},                 // cut short
        {"\xC0\xAF", false},             // overlong
        {"\xE0\x80\xAF", false},         // overlong
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"A\x80;", false},               // stray continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8Test, ReplacesEachInvalidByteAndKeepsTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/tty\xFF", "/dev/tty\xEF\xBF\xBD"},
        {"\xC3\xA9\xC3", "\xC3\xA9\xEF\xBF\xBD"},                  // cut short at the end
        {"a\xED\xA0\x80" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b"},  // a surrogate: three bytes, three marks
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(platform::validUtf8(bytes), text);
        EXPECT_TRUE(isValidUtf8(platform::validUtf8(bytes)));
    }
}

TEST(Utf8Test, FindsTheStartOfTheLastUtf16Units) {
    EXPECT_EQ(utf8OffsetOfLastUtf16Units("abcdef", 4), 2u);
    EXPECT_EQ(utf8OffsetOfLastUtf16Units("abc", 4), 0u);
    // é is one unit in two bytes; 📻 is two units in four bytes.
    EXPECT_EQ(utf8OffsetOfLastUtf16Units("a\xC3\xA9z", 2), 1u);
    EXPECT_EQ(utf8OffsetOfLastUtf16Units("a\xF0\x9F\x93\xBBz", 3), 1u);
    // Two units left but 📻 would need a third: it is left out whole.
    EXPECT_EQ(utf8OffsetOfLastUtf16Units("a\xF0\x9F\x93\xBBz", 2), 5u);
}

TEST(Utf8Test, ConvertsToUtf16AndBack) {
    const std::string texts[] = {"", "F0100;", "V\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBB;"};
    for (const auto& text : texts) EXPECT_EQ(platform::utf16ToUtf8(platform::utf8ToUtf16(text)), text);
    EXPECT_EQ(platform::utf8ToUtf16("a\xF0\x9F\x93\xBB"), (std::u16string{u'a', 0xD83D, 0xDCFB}));
    EXPECT_EQ(platform::utf16ToUtf8(std::u16string{u'x', 0xD83D}), "x\xEF\xBF\xBD") << "a lone surrogate";
}

}  // namespace

TEST(Utf8Test, QuotesOutsideTextForOneShortLine) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"shack", "'shack'"},
        {"a\nb\tc\x7f", "'a?b?c?'"},
        {"\xff" "x", "'\xEF\xBF\xBDx'"},
        {std::string(61, 'a'), "'" + std::string(60, 'a') + "...'"},
        {std::string(59, 'a') + "\xC3\xA9" + "z", "'" + std::string(59, 'a') + "...'"},  // never half a character
    };
    for (const auto& c : cases) EXPECT_EQ(platform::quotedForLine(c.text), c.quoted) << c.text;
}
