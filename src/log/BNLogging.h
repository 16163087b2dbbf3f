// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "log/BNTextView.h"

// Mirrors the log into a text view: the log file's tail when the view is
// connected, then every emitted line. The view's text is the only copy.
class BNLogging : public std::enable_shared_from_this<BNLogging> {
public:
    // As much as the log file keeps after a cut, and more: a larger file
    // (written by something else) is shown from its last lines.
    static constexpr std::uintmax_t kShownBytes = 512 * 1024;

    // The new instance becomes BNLogSink, in place of any earlier one.
    static std::shared_ptr<BNLogging> create();
    BNLogging(const BNLogging&) = delete;
    BNLogging& operator=(const BNLogging&) = delete;
    ~BNLogging() = default;

    // Not owned; the view layer keeps the view alive as long as the viewer.
    void setTextView(BNTextView* textView);
    BNTextView* textView() const { return textView_; }

    void addText(std::string_view text);
    // Writes out the buffered lines, then shows the file, or its last lines
    // when it is larger than kShownBytes (empty text when it is absent or
    // not UTF-8).
    void fillTextView();
    // The clear control's action: deletes the log file and empties the view.
    void clearLogFile(const void* sender);

    std::filesystem::path logFilename() const;

private:
    BNLogging() = default;

    BNTextView* textView_ = nullptr;
};
