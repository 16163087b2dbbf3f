// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// One argument of a log message, with its kind kept, so that formatting
// never reads an argument as a type it is not.
enum class BNLogArgumentKind { Text, Integer, Floating };

// Sorts log arguments into text, integer or floating-point and wraps each in a small tagged value.
// The compile-time kind and the constructors rest on the same concepts, so a kind checked against
// a format is the kind stored. Text is held as a view, so the characters must outlive the
// argument.
template <typename T>
concept BNLogText = std::is_convertible_v<const T&, std::string_view>;

// bool and char are integral types, so they count as integers here.
template <typename T>
concept BNLogInteger = std::is_integral_v<T> && !BNLogText<T>;

template <typename T>
concept BNLogFloating = std::is_floating_point_v<T>;

template <typename T>
consteval BNLogArgumentKind BNLogArgumentKindOf() {
    if constexpr (BNLogText<T>) {
        return BNLogArgumentKind::Text;
    } else if constexpr (BNLogFloating<T>) {
        return BNLogArgumentKind::Floating;
    } else {
        static_assert(BNLogInteger<T>, "a log argument is a text, an integer or a floating-point number");
        return BNLogArgumentKind::Integer;
    }
}

struct BNLogArgument {
    BNLogArgumentKind kind;
    std::string_view text;
    std::int64_t integer = 0;
    // Tells how to read `integer`: the largest 64-bit unsigned value is stored as -1 and is right
    // again only when converted back to unsigned.
    bool isUnsigned = false;
    double floating = 0.0;

    // Being no template, this is preferred for a const char*, so a null one becomes "(null)" and
    // never reaches string_view.
    BNLogArgument(const char* value)  // NOLINT(google-explicit-constructor)
        : kind(BNLogArgumentKind::Text), text(value != nullptr ? value : "(null)") {}
    template <BNLogText T>
    BNLogArgument(const T& value)  // NOLINT(google-explicit-constructor)
        : kind(BNLogArgumentKind::Text), text(value) {}
    template <BNLogInteger T>
    BNLogArgument(T value)  // NOLINT(google-explicit-constructor)
        : kind(BNLogArgumentKind::Integer),
          integer(static_cast<std::int64_t>(value)),
          isUnsigned(std::is_unsigned_v<T>) {}
    template <BNLogFloating T>
    BNLogArgument(T value)  // NOLINT(google-explicit-constructor)
        : kind(BNLogArgumentKind::Floating), floating(static_cast<double>(value)) {}
};
