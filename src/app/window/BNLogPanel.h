// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

#include "app/window/BNQtTextView.h"
#include "log/BNLogging.h"

// The log view, the log level and the Clear button; it becomes the log viewer's text view
// while it lives.
class BNLogPanel : public QGroupBox {
    Q_DECLARE_TR_FUNCTIONS(BNLogPanel)

public:
    static constexpr int kShownLines = 10000;

    explicit BNLogPanel(const std::shared_ptr<BNLogging>& logging);
    ~BNLogPanel() override;

    QPlainTextEdit* logView() const { return logView_; }
    QPushButton* clearButton() const { return clearButton_; }
    QComboBox* loggingLevelChooser() const { return loggingLevel_; }

private:
    std::weak_ptr<BNLogging> logging_;  // the controller owns it
    QPlainTextEdit* logView_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QComboBox* loggingLevel_ = nullptr;
    std::unique_ptr<BNQtTextView> textView_;
};
