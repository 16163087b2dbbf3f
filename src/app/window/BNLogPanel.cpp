// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNLogPanel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "app/window/BNWidgetHelpers.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"

// Builds the log view with its level chooser and Clear button, and lends the view to the logging
// object wrapped in a BNQtTextView. The panel holds the logging object only weakly, so the button
// and the destructor lock it first and do nothing once it is gone. A newly chosen level goes to
// the settings store, not to the logging object.
BNLogPanel::BNLogPanel(const std::shared_ptr<BNLogging>& logging) : QGroupBox(tr("Log")), logging_(logging) {
    auto* layout = new QVBoxLayout(this);
    logView_ = new QPlainTextEdit;
    logView_->setReadOnly(true);
    logView_->setAccessibleName(tr("Log"));
    logView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    logView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The oldest lines go first: a day at level 3 would otherwise hold gigabytes.
    logView_->setMaximumBlockCount(kShownLines);
    logView_->setMinimumHeight(60);
    clearButton_ = new QPushButton(tr("&Clear log"));
    clearButton_->setToolTip(tr("Delete the log file and empty this view"));
    connect(clearButton_, &QPushButton::clicked, this, [this] {
        if (auto owner = logging_.lock()) owner->clearLogFile(clearButton_);
    });
    loggingLevel_ = bnwindow::chooser({tr("0 – essentials"), tr("1 – failures"), tr("2 – events"), tr("3 – every command")},
                                      tr("How much the log records"));
    auto& defaults = platform::UserDefaults::standard();
    // The stored number becomes an index, so it is clamped first: a stored 7 selects entry 3.
    bnwindow::select(loggingLevel_, static_cast<int>(std::clamp<std::int64_t>(defaults.integerForKey(kBNSettingLoggingLevel), 0, 3)));
    connect(loggingLevel_, &QComboBox::activated, this,
            [](int i) { platform::UserDefaults::standard().setObject(i, kBNSettingLoggingLevel); });
    auto* levelCaption = new QLabel(tr("Log &level:"));
    levelCaption->setBuddy(loggingLevel_);
    auto* controls = new QHBoxLayout;
    controls->addWidget(levelCaption);
    controls->addWidget(loggingLevel_);
    controls->addStretch(1);
    controls->addWidget(clearButton_);
    layout->addWidget(logView_);
    layout->addLayout(controls);

    textView_ = std::make_unique<BNQtTextView>(logView_);
    logging->setTextView(textView_.get());
}

BNLogPanel::~BNLogPanel() {
    // This runs before textView_ is destroyed, so the logging object lets go of the pointer while
    // it is still valid.
    if (auto logging = logging_.lock()) logging->setTextView(nullptr);
}
