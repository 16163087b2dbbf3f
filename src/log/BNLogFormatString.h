// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <source_location>

#include "log/BNLogArgument.h"

// A printf-style log format, checked at compile time against the argument
// types: "%@" and "%s" take a text, d i u x X o c an integer, f F e E g G a
// floating-point number, "%%" nothing. Only a string literal is accepted, so
// a text received from outside can never become a format. It also carries
// the call site's source line.
namespace bnlog_detail {

struct Conversion {
    bool valid = false;
    bool takesArgument = false;
    BNLogArgumentKind kind = BNLogArgumentKind::Text;
    std::size_t end = 0;  // index just after the conversion character
};

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the conversion that starts at format[start] == '%'.
constexpr Conversion readConversion(const char* format, std::size_t start) {
    std::size_t i = start + 1;
    while (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '#' || format[i] == '0') ++i;
    while (isDigit(format[i])) ++i;
    if (format[i] == '.') {
        ++i;
        while (isDigit(format[i])) ++i;
    }
    while (format[i] == 'h' || format[i] == 'l' || format[i] == 'L' || format[i] == 'z' || format[i] == 'j' ||
           format[i] == 't' || format[i] == 'q') {
        ++i;
    }
    Conversion result;
    result.end = i + 1;
    switch (format[i]) {
        case '%': result.valid = i == start + 1; return result;
        case '@': case 's':
            result = {true, true, BNLogArgumentKind::Text, i + 1};
            return result;
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
            result = {true, true, BNLogArgumentKind::Integer, i + 1};
            return result;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
            result = {true, true, BNLogArgumentKind::Floating, i + 1};
            return result;
        default: return result;
    }
}

// Not constexpr: calling it in a constant evaluation stops the build there.
void formatDoesNotMatchItsArguments();

}  // namespace bnlog_detail

template <typename... Args>
struct BNLogFormatString {
    const char* text;
    // Where the log was called: the format is the last parameter that a call
    // site writes, so its default argument is evaluated there.
    std::source_location location;

    template <std::size_t N>
    consteval BNLogFormatString(const char (&format)[N],  // NOLINT(google-explicit-constructor)
                                std::source_location where = std::source_location::current())
        : text(format), location(where) {
        constexpr std::array<BNLogArgumentKind, sizeof...(Args)> kinds{BNLogArgumentKindOf<Args>()...};
        std::size_t argument = 0;
        for (std::size_t i = 0; i + 1 < N; ++i) {
            if (format[i] != '%') continue;
            const auto conversion = bnlog_detail::readConversion(format, i);
            if (!conversion.valid) bnlog_detail::formatDoesNotMatchItsArguments();
            if (conversion.takesArgument) {
                if (argument >= kinds.size() || kinds[argument] != conversion.kind) {
                    bnlog_detail::formatDoesNotMatchItsArguments();
                }
                ++argument;
            }
            i = conversion.end - 1;
        }
        if (argument != kinds.size()) bnlog_detail::formatDoesNotMatchItsArguments();
    }
};
