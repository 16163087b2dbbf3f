#include "log/BNLogging.h"

#include <unistd.h>

#include "log/BNLog.h"
#include "platform/AtomicFile.h"
#include "platform/Utf8.h"

std::shared_ptr<BNLogging> BNLogging::create() {
    std::shared_ptr<BNLogging> logging(new BNLogging());
    BNLogSink = logging;
    return logging;
}

void BNLogging::setTextView(BNTextView* textView) {
    textView_ = textView;
    fillTextView();
}

void BNLogging::addText(std::string_view text) {
    if (textView_ == nullptr) return;
    textView_->appendString(text);
    textView_->scrollToEndOfDocument();
}

void BNLogging::fillTextView() {
    if (textView_ == nullptr) return;
    BNCloseLogFile();
    auto content = platform::AtomicFile::read(logFilename());
    if (!content || !platform::isValidUtf8(*content)) content = std::string();
    textView_->setString(*content);
}

void BNLogging::clearLogFile(const void* /*sender*/) {
    BNCloseLogFile();
    ::unlink(logFilename().c_str());
    fillTextView();
}

std::filesystem::path BNLogging::logFilename() const { return BNLogFilePath(); }
