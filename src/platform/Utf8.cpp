// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Utf8.h"

#include <cstdio>

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// Length of the sequence that starts with `lead`, or 0 for a byte that cannot start one.
std::size_t sequenceLength(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII, and bytes from
    // F5 up because they would lead beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Continuation bytes have 10 as their top two bits, which makes 80 to BF.
bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

namespace {

// Length of the valid sequence at the start of `bytes`, or 0 when it is not one.
std::size_t validSequenceLength(std::string_view bytes) {
    // Reads the first byte unchecked, so `bytes` must not be empty; the callers' loops see to
    // that.
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    const std::size_t length = sequenceLength(lead);
    // A sequence cut off by the end of the text is not valid either.
    if (length == 0 || length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!isContinuation(static_cast<std::uint8_t>(bytes[k]))) return 0;
    }
    // For these leads the general byte pattern is not enough: the second byte decides whether the
    // code point is in range. Two-byte forms need no such check, as their leads start at C2.
    if (length >= 3) {
        const auto second = static_cast<std::uint8_t>(bytes[1]);
        if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
        if (lead == 0xED && second > 0x9F) return 0;  // surrogate
        if (lead == 0xF0 && second < 0x90) return 0;  // overlong
        if (lead == 0xF4 && second > 0x8F) return 0;  // above U+10FFFF
    }
    return length;
}

}  // namespace

std::size_t validUtf8PrefixLength(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = validSequenceLength(bytes.substr(i));
        if (length == 0) break;
        i += length;
    }
    return i;
}

// The valid prefix stops at the first bad byte, so it spans the whole text only when there is
// none. Empty text is valid.
bool isValidUtf8(std::string_view bytes) { return validUtf8PrefixLength(bytes) == bytes.size(); }

std::string quotedForLine(std::string_view text, std::size_t shownBytes) {
    const bool cut = text.size() > shownBytes;
    // A cut falls between characters: with 60 bytes to show, a two-byte character starting at byte
    // 59 is left out whole.
    std::string shown = validUtf8(cut ? text.substr(0, validUtf8PrefixLength(text.substr(0, shownBytes))) : text);
    for (char& c : shown) {
        // Compared as unsigned, so the bytes of longer characters, all 80 or more, are not taken
        // for control characters.
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') c = '?';
    }
    // Appended, not "'" + text: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
    std::string quoted(1, '\'');
    return quoted.append(shown).append(cut ? "...'" : "'");
}

std::string validUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = validSequenceLength(bytes.substr(i));
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a good character after a broken start is kept: E2 82
            // 41 becomes two U+FFFD and "A".
            ++i;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Counts at the first byte of each character; leads from F0 up start four-byte characters,
        // which need a surrogate pair. One "é" and one emoji beyond U+FFFF make 3.
        if (!isContinuation(byte)) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // At least 1, so the loop advances even on a byte that cannot start a sequence; that byte
        // is then taken as its own value.
        const std::size_t length = std::max<std::size_t>(sequenceLength(lead), 1);
        // Keeps the payload bits of the lead byte: the mask is 1F for two bytes, 0F for three and
        // 07 for four.
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        }
        if (code >= 0x10000) {
            // U+1F600 leaves F600 here; its upper ten bits give D83D and its lower ten DE00.
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return units;
}

namespace {

// Splits the code into groups of six bits from the low end, the lead byte taking the rest: U+20AC
// becomes E2 82 AC. Surrogates are not checked here; utf16ToUtf8() replaces lone ones first.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Puts the two ten-bit halves together again: D83D and DE00 give U+1F600.
            appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            // The low half has been used; without this step it would be read again as a lone
            // surrogate.
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::size_t utf8OffsetOfLastUtf16Units(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t offset = text.size();
    while (offset > 0) {
        // Steps back over continuation bytes to the first byte of the character that ends at
        // `offset`.
        std::size_t start = offset - 1;
        while (start > 0 && isContinuation(static_cast<std::uint8_t>(text[start]))) --start;
        const std::size_t unitsOfCharacter = (offset - start) == 4 ? 2 : 1;
        // With one unit allowed, a final character that needs two is not taken, and the offset
        // stays at the end of the text: an empty tail.
        if (counted + unitsOfCharacter > units) break;
        counted += unitsOfCharacter;
        offset = start;
    }
    return offset;
}

std::string shownOnTerminal(std::string_view name) {
    // Made valid first, so a stray byte such as 9B turns into U+FFFD and does not reach the
    // terminal as a control code.
    const std::string text = validUtf8(name);
    std::string shown;
    char escape[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            shown += escape;
            // Skips the second byte, which the escape already covers.
            ++i;
        } else if (byte == '\\') {
            shown += "\\\\";
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

}  // namespace platform
