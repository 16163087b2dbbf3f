#include "platform/Utf8.h"

#include <cstdint>

namespace platform {

namespace {

// Length of the sequence that starts with `lead`, or 0 for a byte that cannot start one.
std::size_t sequenceLength(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(static_cast<std::uint8_t>(bytes[i + k]))) return false;
        }
        if (length >= 3) {
            const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
            if (lead == 0xE0 && second < 0xA0) return false;  // overlong
            if (lead == 0xED && second > 0x9F) return false;  // surrogate
            if (lead == 0xF0 && second < 0x90) return false;  // overlong
            if (lead == 0xF4 && second > 0x8F) return false;  // above U+10FFFF
        }
        i += length;
    }
    return true;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (!isContinuation(byte)) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::size_t utf8OffsetOfLastUtf16Units(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t offset = text.size();
    while (offset > 0) {
        std::size_t start = offset - 1;
        while (start > 0 && isContinuation(static_cast<std::uint8_t>(text[start]))) --start;
        const std::size_t unitsOfCharacter = (offset - start) == 4 ? 2 : 1;
        if (counted + unitsOfCharacter > units) break;
        counted += unitsOfCharacter;
        offset = start;
    }
    return offset;
}

}  // namespace platform
