#include "station/BNCsvRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/IsoTime.h"

namespace {

std::string number(double value) {
    if (std::isnan(value)) return "";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value)).ptr;
    return std::string(buffer, end);
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
std::string field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::unique_ptr<BNCsvRecorder> BNCsvRecorder::open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot record to " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<BNCsvRecorder> recorder(new BNCsvRecorder(path, fd));
    struct stat info{};
    if (::fstat(fd, &info) == 0 && info.st_size == 0 && !recorder->writeWhole(kHeader)) {
        error = recorder->error();
        return nullptr;
    }
    return recorder;
}

BNCsvRecorder::~BNCsvRecorder() {
    if (fd_ < 0) return;
    ::fsync(fd_);
    ::close(fd_);
}

std::string BNCsvRecorder::line(const Row& row) {
    return field(platform::isoTimeText(row.time)) + ',' + number(row.forwardWatts) + ',' + number(row.reverseWatts) +
           ',' + number(row.swr) + ',' + (row.peakForwardWatts ? number(*row.peakForwardWatts) : "") + ',' +
           number(row.rangeWatts) + ',' + (row.alarm ? "1" : "0") + ',' + (row.connected ? "1" : "0") + "\r\n";
}

bool BNCsvRecorder::record(const Row& row, double steadySeconds) {
    if (fd_ < 0 || !writeWhole(line(row))) return false;
    if (!lastSync_ || steadySeconds - *lastSync_ >= 1.0) {
        lastSync_ = steadySeconds;
        if (::fsync(fd_) != 0 && errno != EINVAL) {
            stop(std::string("cannot save the recording: ") + std::strerror(errno));
            return false;
        }
    }
    return true;
}

bool BNCsvRecorder::writeWhole(const std::string& text) {
    // One write per line: appended whole or, on a full disk, not at all.
    ssize_t written = -1;
    do {
        written = ::write(fd_, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(text.size())) return true;
    if (written > 0) {
        // A part of a line: take it back, so every line in the file stays whole.
        struct stat info{};
        if (::fstat(fd_, &info) == 0) (void)::ftruncate(fd_, info.st_size - written);
    }
    stop(written < 0 ? std::string("cannot write: ") + std::strerror(errno) : "cannot write: the disk is full");
    return false;
}

void BNCsvRecorder::stop(const std::string& why) {
    error_ = "recording to " + path_ + " stopped: " + why;
    ::close(fd_);
    fd_ = -1;
}
