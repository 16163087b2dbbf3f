// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/BNLogFormatter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "platform/Utf8.h"

namespace {

// Renders a printf-style format and its typed arguments into one string. BNFormatLogMessage copies
// plain text through and hands what follows a '%' to readSpec, which fills a Spec. The argument's
// kind, not the conversion letter, then picks appendText, appendInteger or appendFloating. These
// turn the value into text and leave the width to appendPadded. The cursor is passed by reference,
// so parsing resumes exactly where the last reader stopped.
struct Spec {
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    bool zeroPad = false;
    int width = 0;
    // -1 means no precision was given, which differs from 0: "%f" prints six decimals, "%.0f"
    // none.
    int precision = -1;
    char conversion = 0;
};

// Without a digit at the cursor this returns 0 and moves nothing, so "%.f" reads as precision 0.
int readNumber(const char*& cursor) {
    int number = 0;
    while (std::isdigit(static_cast<unsigned char>(*cursor))) number = number * 10 + (*cursor++ - '0');
    return number;
}

// Reads the conversion after '%'; leaves `cursor` just past it.
Spec readSpec(const char*& cursor) {
    Spec spec;
    // Flags may come in any order or repeat. A '0' is a flag only here, ahead of the width:
    // "%-08d" gives leftAlign, zeroPad and width 8.
    for (;; ++cursor) {
        if (*cursor == '-') spec.leftAlign = true;
        else if (*cursor == '+') spec.plusSign = true;
        else if (*cursor == ' ') spec.spaceSign = true;
        else if (*cursor == '#') spec.alternate = true;
        else if (*cursor == '0') spec.zeroPad = true;
        else break;
    }
    spec.width = readNumber(cursor);
    if (*cursor == '.') {
        ++cursor;
        spec.precision = readNumber(cursor);
    }
    while (std::string_view("hlLzjtq").find(*cursor) != std::string_view::npos) ++cursor;
    spec.conversion = *cursor;
    // A format that ends inside a conversion leaves the cursor on the terminator, so the caller's
    // loop stops there instead of running past the end.
    if (*cursor != '\0') ++cursor;
    return spec;
}

void appendPadded(std::string& out, std::string_view body, const Spec& spec, bool numeric) {
    // The subtraction is signed on purpose: width 3 with a 5-byte body gives -2, clamped to 0,
    // where an unsigned difference would wrap to a huge padding.
    const auto padding = static_cast<std::size_t>(std::max(0, spec.width - static_cast<int>(body.size())));
    if (spec.leftAlign) {
        out.append(body);
        out.append(padding, ' ');
    } else if (numeric && spec.zeroPad && padding > 0) {
        // Zeros go between the sign and the digits.
        const bool hasSign = !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ');
        // "%06d" of -42 has padding 3: the sign goes out first, then "000", then "42", giving
        // "-00042".
        if (hasSign) out.push_back(body[0]);
        out.append(padding, '0');
        out.append(body.substr(hasSign ? 1 : 0));
    } else {
        out.append(padding, ' ');
        out.append(body);
    }
}

void appendText(std::string& out, std::string_view raw, const Spec& spec) {
    // Port names and replies come from outside: a bad byte must not make the
    // whole log file unreadable as text.
    std::string safe;
    std::string_view text = raw;
    // `text` is only a view, so `safe` must own the repaired bytes until appendPadded has copied
    // them.
    if (!platform::isValidUtf8(raw)) text = safe = platform::validUtf8(raw);
    if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size()) {
        text = text.substr(0, static_cast<std::size_t>(spec.precision));
    }
    appendPadded(out, text, spec, false);
}

void appendInteger(std::string& out, const BNLogArgument& argument, const Spec& spec) {
    if (spec.conversion == 'c') {
        appendPadded(out, std::string(1, static_cast<char>(argument.integer)), spec, false);
        return;
    }
    // Integers print alike in every locale; snprintf handles the flags.
    std::string format = "%";
    // '-', '0' and the width are left out of this format because appendPadded applies them.
    if (spec.plusSign) format += '+';
    if (spec.spaceSign) format += ' ';
    if (spec.alternate) format += '#';
    if (spec.precision >= 0) {
        format += '.';
        format += std::to_string(spec.precision);
    }
    const bool asSigned = (spec.conversion == 'd' || spec.conversion == 'i');
    // The value is widened to 64 bits for the call, so the length is "ll" whatever modifier the
    // caller wrote.
    format += "ll";
    format += asSigned ? 'd' : spec.conversion;
    char buffer[64];
    if (asSigned && !argument.isUnsigned) {
        std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<long long>(argument.integer));
    } else {
        std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned long long>(argument.integer));
    }
    Spec padding = spec;
    // As in printf, a precision switches zero padding off for integers: "%08.3d" of 5 gives five
    // spaces and "005".
    padding.zeroPad = spec.zeroPad && spec.precision < 0;
    appendPadded(out, buffer, padding, true);
}

void appendFloating(std::string& out, double value, const Spec& spec) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(spec.conversion)));
    const std::chars_format style = lower == 'e'   ? std::chars_format::scientific
                                    : lower == 'g' ? std::chars_format::general
                                                   : std::chars_format::fixed;
    // The first byte stays free, so a sign can be put before the digits without moving them.
    char buffer[400];
    const auto result =
        std::to_chars(buffer + 1, std::end(buffer), value, style, spec.precision < 0 ? 6 : spec.precision);
    // to_chars writes the C locale's form of printf; add what flags ask for.
    char* begin = buffer + 1;
    if (*begin != '-' && (spec.plusSign || spec.spaceSign)) *--begin = spec.plusSign ? '+' : ' ';
    std::string body(begin, result.ptr);
    if (std::isupper(static_cast<unsigned char>(spec.conversion))) {
        std::transform(body.begin(), body.end(), body.begin(),
                       [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    }
    // Only "inf" and "nan" contain an n. They are padded with spaces, since "00inf" would not read
    // as a number.
    const bool finite = body.find_first_of("nN") == std::string::npos;
    Spec padding = spec;
    padding.zeroPad = spec.zeroPad && finite;
    appendPadded(out, body, padding, true);
}

}  // namespace

std::string BNFormatLogMessage(const char* format, std::span<const BNLogArgument> arguments) {
    std::string out;
    std::size_t next = 0;
    for (const char* cursor = format; *cursor != '\0';) {
        if (*cursor != '%') {
            out.push_back(*cursor++);
            continue;
        }
        ++cursor;
        const Spec spec = readSpec(cursor);
        // "%%" takes no argument, so `next` must not advance here, or the later values would shift
        // by one conversion.
        if (spec.conversion == '%') {
            out.push_back('%');
            continue;
        }
        // The format was checked against the arguments when it was compiled.
        if (next >= arguments.size()) break;
        const BNLogArgument& argument = arguments[next++];
        switch (argument.kind) {
            case BNLogArgumentKind::Text: appendText(out, argument.text, spec); break;
            case BNLogArgumentKind::Integer: appendInteger(out, argument, spec); break;
            case BNLogArgumentKind::Floating: appendFloating(out, argument.floating, spec); break;
        }
    }
    return out;
}
