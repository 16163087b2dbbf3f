// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// The log viewer's view of a scrolling text view.
class BNTextView {
public:
    virtual ~BNTextView() = default;

    virtual std::string string() const = 0;
    virtual void setString(const std::string& text) = 0;
    virtual void scrollToEndOfDocument() = 0;
    // Same result as setString(string() + text); views override it so that a
    // long log is not rebuilt for every line.
    virtual void appendString(std::string_view text) { setString(string() + std::string(text)); }
};
