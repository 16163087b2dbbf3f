// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "log/BNTextView.h"

// A log view that only keeps its text.
struct RecordingTextView : BNTextView {
    std::string text;
    std::string string() const override { return text; }
    void setString(const std::string& newText) override { text = newText; }
    void scrollToEndOfDocument() override {}
};
