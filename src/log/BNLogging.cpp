#include "log/BNLogging.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "log/BNLog.h"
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

namespace {

// The last `limit` bytes of a file, from the first line that starts in them:
// a log of any size is shown at the cost of its tail. Empty when absent.
std::string tailOfFile(const std::filesystem::path& path, std::uintmax_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uintmax_t>(std::max<std::streamoff>(in.tellg(), 0));
    const std::uintmax_t start = size > limit ? size - limit : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string text(static_cast<std::size_t>(size - start), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (start > 0) {
        const auto lineStart = text.find('\n');
        text.erase(0, lineStart == std::string::npos ? text.size() : lineStart + 1);
    }
    return text;
}

}  // namespace

void BNLogging::fillTextView() {
    if (textView_ == nullptr) return;
    BNCloseLogFile();
    std::string content = tailOfFile(logFilename(), kShownBytes);
    if (!platform::isValidUtf8(content)) content.clear();
    textView_->setString(content);
}

void BNLogging::clearLogFile(const void* /*sender*/) {
    BNCloseLogFile();
    ::unlink(logFilename().c_str());
    fillTextView();
}

std::filesystem::path BNLogging::logFilename() const { return BNLogFilePath(); }
