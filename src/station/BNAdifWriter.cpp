// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNAdifWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "log/BNLog.h"
#include "platform/Utf8.h"
#include "station/BNAdifRecord.h"

namespace {

// Opens an ADIF file for appending and keeps its end in whole records. open() takes regular files
// only; an empty one gets a header, any other has its tail looked at by cutTornEnd(). append()
// then fills up the page where needed and passes the record to writeAll(), which undoes a short
// write. The writer owns the descriptor from its construction until its destructor closes it.
constexpr std::size_t kTailBytes = 64 * 1024;

std::string createdNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d %H%M%S", &utc);
    return text;
}

// Where the last whole record or the header ends in `tail`; npos when neither is there.
std::size_t endOfLastWhole(std::string_view tail) {
    // Upper case lets "<eor>" count too; the copy has the same length, so its positions hold for
    // `tail`.
    std::string upper(tail);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const auto record = upper.rfind("<EOR>");
    const auto header = upper.rfind("<EOH>");
    // npos is the largest size_t, so std::max alone would pick it whenever one of the marks is
    // missing.
    const auto last = record == std::string::npos ? header : header == std::string::npos ? record : std::max(record, header);
    // Both marks are 5 bytes long.
    return last == std::string::npos ? last : last + 5;
}

// Cuts a torn end back to the last whole record; the bytes cut go to the log.
void cutTornEnd(int fd, const std::string& path, off_t size) {
    // Of a file of 100,000 bytes, the last 65,536 are read, from byte 34,464 on.
    const off_t from = size > static_cast<off_t>(kTailBytes) ? size - static_cast<off_t>(kTailBytes) : 0;
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    if (::pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return;
    const std::size_t end = endOfLastWhole(tail);
    std::size_t keep = end == std::string::npos ? 0 : end;
    while (keep < tail.size() && std::isspace(static_cast<unsigned char>(tail[keep]))) ++keep;
    // Only whitespace follows the last mark: a record's newline or the filling of a page.
    if (keep == tail.size()) return;
    if (end == std::string::npos && from > 0) return;  // no record end in the last 64 KiB: not ours to cut
    if (::ftruncate(fd, from + static_cast<off_t>(keep)) != 0) {
        BNLog(0, "-[BNAdifWriter open]", "%@ ends in half a record, which cannot be cut: %@\n", path,
              std::string(std::strerror(errno)));
        return;
    }
    BNLog(0, "-[BNAdifWriter open]", "%@ ended in half a record (a kill while it was written); cut: %@\n", path,
          platform::quotedForLine(tail.substr(keep)));
}

}  // namespace

std::unique_ptr<BNAdifWriter> BNAdifWriter::open(const std::string& path, std::string_view programVersion,
                                                 std::string& error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO or a device, which the S_ISREG check then
    // refuses. O_APPEND puts each write at the end of the file.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot append QSOs to " + path + ": " +
                (fd < 0 && errno != ENXIO ? std::string(std::strerror(errno)) : std::string("it is not a regular file"));
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    // From here on the writer closes fd, on the failing return below as well.
    std::unique_ptr<BNAdifWriter> writer(new BNAdifWriter(path, fd));
    if (info.st_size > 0) {
        cutTornEnd(fd, path, info.st_size);
        return writer;
    }
    if (!writer->writeAll(BNAdifRecord::fileHeader(programVersion, createdNow()), error)) return nullptr;
    return writer;
}

BNAdifWriter::~BNAdifWriter() { ::close(fd_); }

bool BNAdifWriter::append(std::string_view record, std::string& error) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = "cannot append a QSO to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // In a file of 4,000 bytes, a record of 200 would end at 4,200, past the page. So 95 spaces
    // and a newline go first and the record starts at 4,096. A record that ends exactly on the
    // boundary needs no filling.
    const std::size_t intoPage = static_cast<std::size_t>(info.st_size) % kPageBytes;
    if (record.size() <= kPageBytes && intoPage + record.size() > kPageBytes) {
        std::string fill(kPageBytes - intoPage, ' ');
        fill.back() = '\n';
        if (!writeAll(fill, error)) return false;
    }
    return writeAll(record, error);
}

// One write; a short one (a full disk) is taken back, so no half record stays.
bool BNAdifWriter::writeAll(std::string_view bytes, std::string& error) {
    struct stat before {};
    ::fstat(fd_, &before);
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written == static_cast<ssize_t>(bytes.size())) return true;
    error = "cannot append a QSO to " + path_ + ": " + (written < 0 ? std::string(std::strerror(errno)) : "the disk is full");
    // A write that failed outright added nothing, so there is only something to cut after a short
    // one.
    if (written > 0 && ::ftruncate(fd_, before.st_size) != 0) error += " (and half of it stays)";
    return false;
}
