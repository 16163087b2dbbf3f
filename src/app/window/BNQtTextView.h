// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QString>

#include "log/BNTextView.h"

// The log viewer's text view on a QPlainTextEdit. Lines appended within one
// turn of the event loop go into the document together at the end of that
// turn, before anything is painted: each insertion re-lays out the document,
// so a burst of lines costs one insertion instead of one each. Reading or
// replacing the text first takes in what is pending, so the view's text is
// always the current text followed by every appended line.
class BNQtTextView final : public BNTextView {
public:
    explicit BNQtTextView(QPlainTextEdit* edit) : edit_(edit) {}

    std::string string() const override;
    void setString(const std::string& text) override;
    void appendString(std::string_view text) override;
    void scrollToEndOfDocument() override;

private:
    void flush() const;

    QPlainTextEdit* edit_;
    mutable QString pending_;
    mutable bool scrollPending_ = false;
    mutable bool flushQueued_ = false;
    QObject queue_;  // the queued flush dies with the view
};
