// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/BNLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "log/BNLog.h"
#include "platform/AtomicFile.h"
#include "platform/RunLoop.h"
#include "platform/Utf8.h"
#include "platform/XdgPaths.h"

BNLogFile& BNLogFile::shared() {
    static BNLogFile file;
    return file;
}

BNLogFile::BNLogFile() {
    platform::RunLoop::addAboutToWaitHook(this, [this] { flushWhenDue(); });
}

void BNLogFile::tellOpeningFailed(const std::filesystem::path& path, const std::string& why) {
    if (toldOpeningFailed_) return;
    const std::string notice =
        "Brintle Control: cannot open the log file " + path.string() + ": " + why + "; logging to standard error only\n";
    std::fputs(notice.c_str(), stderr);
    toldOpeningFailed_ = true;
}

bool BNLogFile::ensureOpen() {
    if (stream_ != nullptr) return true;
    const auto path = BNLogFilePath();
    // Linux has no log folder that always exists, so make ours.
    platform::XdgPaths::createFolder(path.parent_path());
    if (::access(path.c_str(), R_OK | W_OK) == 0) cutIfTooLarge(path);
    // "a+", opened without waiting (a FIFO), never as the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        tellOpeningFailed(path, std::strerror(errno));
        return false;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        tellOpeningFailed(path, "it is not a regular file");
        return false;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    stream_ = ::fdopen(fd, "a+");
    if (stream_ == nullptr) {
        tellOpeningFailed(path, std::strerror(errno));
        ::close(fd);
        return false;
    }
    toldOpeningFailed_ = false;
    bytesInFile_ = static_cast<std::uintmax_t>(info.st_size);
    // A file still over the limit after its cut (wide characters) is cut
    // again once it has grown by a quarter of the limit, not at every line.
    nextCutBytes_ = bytesInFile_ < kCutThresholdBytes ? kCutThresholdBytes : bytesInFile_ + kCutThresholdBytes / 4;
    return true;
}

void BNLogFile::write(std::string_view bytes, std::int32_t level) {
    if (stream_ == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    bytesInFile_ += bytes.size();
    unflushed_ = true;
    // The same cut as at opening, so that a long run or a flood cannot grow it without end.
    if (bytesInFile_ >= nextCutBytes_) {
        close();
        ensureOpen();
    } else if (level <= 0) {
        std::fflush(stream_);
        unflushed_ = false;
    }
}

namespace {
constexpr std::string_view kFlushMethod = "flushWhenDue";
}

void BNLogFile::flushWhenDue() {
    if (!unflushed_ || stream_ == nullptr) return;
    auto& loop = platform::RunLoop::main();
    const platform::Nanoseconds now = loop.now();
    const platform::Nanoseconds interval = platform::secondsToNanoseconds(kFlushIntervalSeconds);
    // A clock that reads before the last flush is another loop's: no wait is owed on it.
    if (lastFlush_ && now >= *lastFlush_ && now - *lastFlush_ < interval) {
        if (loop.pendingCallCount(flushTarget_.get(), kFlushMethod) == 0) {
            loop.performAfterDelay(flushTarget_, std::string(kFlushMethod),
                                   platform::nanosecondsToSeconds(*lastFlush_ + interval - now),
                                   [] { BNLogFile::shared().flushWhenDue(); });
        }
        return;
    }
    std::fflush(stream_);
    unflushed_ = false;
    lastFlush_ = now;
}

void BNLogFile::close() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
    unflushed_ = false;
    lastFlush_.reset();
}

namespace {

std::optional<std::string> readTail(const std::filesystem::path& path, std::uintmax_t from) {
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(from))) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

void BNLogFile::cutIfTooLarge(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || static_cast<std::uintmax_t>(info.st_size) < kCutThresholdBytes) return;
    // What is kept lies in the last four bytes a unit; a file of any size
    // costs only that much to read.
    const std::uintmax_t size = static_cast<std::uintmax_t>(info.st_size);
    const std::uintmax_t readFrom = size > kTailBytes ? size - kTailBytes : 0;
    auto text = readFrom == 0 ? platform::AtomicFile::read(path) : readTail(path, readFrom);
    if (!text) return;
    if (readFrom > 0) {
        // Starts on a character: leading continuation bytes belong to one cut in two.
        std::size_t first = 0;
        while (first < text->size() && (static_cast<unsigned char>((*text)[first]) & 0xC0) == 0x80) ++first;
        text->erase(0, first);
    }
    if (!platform::isValidUtf8(*text)) return;
    const std::size_t tailStart = platform::utf8OffsetOfLastUtf16Units(*text, kKeptUtf16Units);
    // A text that already fits (mostly multi-byte characters) stays as it is.
    if (tailStart == 0 && readFrom == 0) return;
    platform::AtomicFile::write(path, std::string_view(*text).substr(tailStart));
}
