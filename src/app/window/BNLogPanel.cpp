#include "app/window/BNLogPanel.h"

#include <QFontDatabase>
#include <QVBoxLayout>

BNLogPanel::BNLogPanel(const std::shared_ptr<BNLogging>& logging) : QGroupBox("Log"), logging_(logging) {
    auto* layout = new QVBoxLayout(this);
    logView_ = new QPlainTextEdit;
    logView_->setReadOnly(true);
    logView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    logView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The oldest lines go first: a day at level 3 would otherwise hold gigabytes.
    logView_->setMaximumBlockCount(kShownLines);
    logView_->setMinimumHeight(60);
    clearButton_ = new QPushButton("&Clear log");
    clearButton_->setToolTip("Delete the log file and empty this view");
    connect(clearButton_, &QPushButton::clicked, this, [this] {
        if (auto owner = logging_.lock()) owner->clearLogFile(clearButton_);
    });
    layout->addWidget(logView_);
    layout->addWidget(clearButton_, 0, Qt::AlignRight);

    textView_ = std::make_unique<BNQtTextView>(logView_);
    logging->setTextView(textView_.get());
}

BNLogPanel::~BNLogPanel() {
    if (auto logging = logging_.lock()) logging->setTextView(nullptr);
}
