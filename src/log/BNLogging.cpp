// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/BNLogging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
// a log of any size is shown at the cost of its tail. Empty when absent, and
// when it is not a regular file (a FIFO would be waited on).
std::string tailOfFile(const std::filesystem::path& path, std::uintmax_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {};
    }
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    const std::uintmax_t start = size > limit ? size - limit : 0;
    std::string text(static_cast<std::size_t>(size - start), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(start + got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    ::close(fd);
    text.resize(got);
    if (start > 0) {
        const auto lineStart = text.find('\n');
        text.erase(0, lineStart == std::string::npos ? text.size() : lineStart + 1);
    }
    return text;
}

bool isRegularFile(const std::filesystem::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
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
    // A FIFO or a device someone put in the log's place is not ours to delete.
    if (isRegularFile(logFilename())) ::unlink(logFilename().c_str());
    fillTextView();
}

std::filesystem::path BNLogging::logFilename() const { return BNLogFilePath(); }
