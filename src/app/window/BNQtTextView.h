#pragma once

#include <QPlainTextEdit>

#include "log/BNTextView.h"

// The log viewer's text view on a QPlainTextEdit. Appending inserts at the
// end instead of replacing the document, so a long log stays cheap.
class BNQtTextView final : public BNTextView {
public:
    explicit BNQtTextView(QPlainTextEdit* edit) : edit_(edit) {}

    std::string string() const override;
    void setString(const std::string& text) override;
    void appendString(std::string_view text) override;
    void scrollToEndOfDocument() override;

private:
    QPlainTextEdit* edit_;
};
