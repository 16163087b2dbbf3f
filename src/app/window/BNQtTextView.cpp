// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNQtTextView.h"

#include <QScrollBar>
#include <QTextCursor>

// Collects appended text and inserts it through one queued flush, which reading the text runs
// early.
std::string BNQtTextView::string() const {
    flush();
    return edit_->toPlainText().toStdString();
}

// Pending text belongs before the replacement, so it is dropped; a flush already queued then finds
// nothing to insert.
void BNQtTextView::setString(const std::string& text) {
    pending_.clear();
    edit_->setPlainText(QString::fromStdString(text));
}

void BNQtTextView::appendString(std::string_view text) {
    pending_ += QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (flushQueued_) return;
    flushQueued_ = true;
    QMetaObject::invokeMethod(&queue_, [this] { flush(); }, Qt::QueuedConnection);
}

void BNQtTextView::scrollToEndOfDocument() {
    scrollPending_ = true;
    // Otherwise the queued flush scrolls, after its insertion has moved the bar's maximum.
    if (pending_.isEmpty() && !flushQueued_) flush();
}

void BNQtTextView::flush() const {
    flushQueued_ = false;
    if (!pending_.isEmpty()) {
        // A separate cursor, so the insertion does not replace text selected in the view.
        QTextCursor end(edit_->document());
        end.movePosition(QTextCursor::End);
        end.insertText(pending_);
        pending_.clear();
    }
    if (scrollPending_) {
        QScrollBar* bar = edit_->verticalScrollBar();
        bar->setValue(bar->maximum());
        scrollPending_ = false;
    }
}
