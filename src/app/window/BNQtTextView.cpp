#include "app/window/BNQtTextView.h"

#include <QScrollBar>
#include <QTextCursor>

std::string BNQtTextView::string() const { return edit_->toPlainText().toStdString(); }

void BNQtTextView::setString(const std::string& text) { edit_->setPlainText(QString::fromStdString(text)); }

void BNQtTextView::appendString(std::string_view text) {
    QTextCursor end(edit_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void BNQtTextView::scrollToEndOfDocument() {
    QScrollBar* bar = edit_->verticalScrollBar();
    bar->setValue(bar->maximum());
}
