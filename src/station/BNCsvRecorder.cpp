// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNCsvRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "log/BNLog.h"
#include "platform/IsoTime.h"
#include "platform/Utf8.h"

namespace {

// NaN becomes an empty field. Narrowing to float first keeps the text short: 1.2f held in a double
// prints as 1.2, not 1.2000000476837158, and still reads back as the same float.
std::string number(double value) {
    if (std::isnan(value)) return "";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value)).ptr;
    return std::string(buffer, end);
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
std::string field(const std::string& text) {
    // A plain field is returned untouched; 5" becomes "5""" with its quote doubled and the whole
    // wrapped.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

constexpr const char* kLabel = "-[BNCsvRecorder record]";

// Appends `text` with one write: whole or, on a full disk, not at all.
bool appendWhole(int fd, const std::string& text, std::string& why) {
    ssize_t written = -1;
    // An interrupted write has put nothing in the file, so repeating it cannot double a line.
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(text.size())) return true;
    // Saved at once, because fstat and ftruncate below may overwrite errno.
    const int error = errno;
    if (written > 0) {
        // A part of a line: take it back, so every line in the file stays whole.
        struct stat info{};
        // O_APPEND put the part at the end, so cutting that many bytes removes it: 40 of 90 bytes
        // written to a file of 960 leave a size of 1000, cut back to 960.
        if (::fstat(fd, &info) == 0) (void)::ftruncate(fd, info.st_size - written);
    }
    // A short write sets no errno, so it is reported as a full disk by its count alone.
    why = written >= 0 || error == ENOSPC || error == EDQUOT ? std::string("the disk is full")
                                                              : std::string("cannot write: ") + std::strerror(error);
    return false;
}

// The first line of the open file, as far as a header can reach.
std::string firstLine(int fd) {
    char buffer[1024];
    ssize_t got = -1;
    do {
        // Reads at offset 0 without moving the file position. A failed read gives an empty line,
        // the same as an empty file.
        got = ::pread(fd, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return {};
    const std::string text(buffer, static_cast<std::size_t>(got));
    return text.substr(0, text.find('\n'));
}

// The file at `path` opened for appending, with the header when it is new,
// and the columns its lines take; -1, with `why`, when it cannot be, or is
// not a regular file (opening a FIFO for writing would wait for a reader).
int openForAppending(const std::string& path, std::size_t& columns, std::string& why) {
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        why = "it is not a regular file";
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO that took the path after the check above;
    // it is cleared again once the file is known to be regular.
    constexpr int kFlags = O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Read as well, for the header of a file begun earlier; a file we may
    // only write is still recorded to.
    int fd = ::open(path.c_str(), O_RDWR | kFlags, 0644);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags, 0644);
    if (fd < 0) {
        // ENXIO is what a write-only open of a FIFO without a reader gives.
        why = errno == ENXIO ? std::string("it is not a regular file") : std::strerror(errno);
        return -1;
    }
    // Checks the file really opened, since the path may have come to name another one after the
    // first stat.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = "it is not a regular file";
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    // A file with content gets no second header; its own header decides how many columns the lines
    // take. An existing but empty file is treated as new.
    if (info.st_size > 0) {
        columns = BNCsvRecorder::columnsOfHeader(firstLine(fd));
        return fd;
    }
    columns = BNCsvRecorder::kColumnCount;
    if (!appendWhole(fd, BNCsvRecorder::header(), why)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool folderExists(const std::string& path) {
    struct stat info{};
    const auto folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path and lies in the current folder.
    return ::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::unique_ptr<BNCsvRecorder> BNCsvRecorder::open(const std::string& path, platform::RunLoop& runLoop,
                                                   std::string& error) {
    std::string why;
    std::size_t columns = 0;
    const int fd = openForAppending(path, columns, why);
    if (fd < 0) {
        error = "cannot record to " + path + ": " + why;
        return nullptr;
    }
    return std::unique_ptr<BNCsvRecorder>(new BNCsvRecorder(path, fd, columns, runLoop));
}

BNCsvRecorder::~BNCsvRecorder() {
    // A background sync may still be using fd_, so it must end before the descriptor is closed.
    // After stop() fd_ is -1 and nothing is left to close.
    background_.wait();
    if (fd_ < 0) return;
    ::fsync(fd_);
    ::close(fd_);
}

std::string BNCsvRecorder::header() {
    std::string text;
    for (const char* name : kColumnNames) text += std::string(text.empty() ? "" : ",") + name;
    return text + "\r\n";
}

// Counts the leading names that match kColumnNames in order, so that a file begun with fewer
// columns goes on with its own count.
std::size_t BNCsvRecorder::columnsOfHeader(const std::string& firstLine) {
    std::string_view rest(firstLine);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    std::size_t named = 0;
    while (named < kColumnCount && !rest.empty()) {
        const auto comma = rest.find(',');
        if (rest.substr(0, comma) != kColumnNames[named]) break;
        ++named;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    // A header with too few known names, or with anything after them, gets the full set of
    // columns.
    return named >= kFirstColumnCount && rest.empty() ? named : kColumnCount;
}

std::string BNCsvRecorder::line(const Row& row, std::size_t columns) {
    // The order must be that of kColumnNames; the assertion below compares only the counts. A
    // missing optional value gives an empty field, which stays distinct from 0.
    const std::string fields[] = {field(platform::isoTimeText(row.time)),
                                  number(row.forwardWatts),
                                  number(row.reverseWatts),
                                  number(row.swr),
                                  row.peakForwardWatts ? number(*row.peakForwardWatts) : "",
                                  number(row.rangeWatts),
                                  row.alarm ? "1" : "0",
                                  row.connected ? "1" : "0",
                                  row.reversed ? "1" : "0",
                                  row.frequencyHertz ? std::to_string(*row.frequencyHertz) : "",
                                  row.band ? field(platform::validUtf8(*row.band)) : "",
                                  row.transmitting ? (*row.transmitting ? "1" : "0") : ""};
    static_assert(std::size(fields) == kColumnCount);
    std::string text;
    // Cuts the row after the file's own columns, which works only while new columns are added at
    // the end.
    for (std::size_t i = 0; i < std::min(columns, kColumnCount); ++i) text += (i == 0 ? "" : ",") + fields[i];
    return text + "\r\n";
}

double BNCsvRecorder::now() const { return platform::nanosecondsToSeconds(runLoop_.now()); }

// Returns false only once recording has stopped for good. A line lost during a pause still returns
// true, so the caller goes on offering rows.
bool BNCsvRecorder::record(const Row& row) {
    if (stopped_) return false;
    if (!problem_.empty()) {
        if (now() - lastTry_ < kRetryIntervalSeconds) {
            ++linesLost_;
            return true;
        }
        // The file may have been deleted or moved during the pause, so the path is checked before
        // the next try.
        if (!followPath()) return false;
    }
    std::string why;
    if (!appendWhole(fd_, line(row, columns_), why)) {
        pause(why);
        // Counted after pause(), which sets the count to zero when a pause begins.
        ++linesLost_;
        return true;
    }
    if (!problem_.empty()) resume();
    ++linesWritten_;
    unsynced_ = true;
    syncWhenDue();
    // The sync just made may have found the path unusable and stopped the recording.
    return !stopped_;
}

void BNCsvRecorder::syncWhenDue() {
    if (!unsynced_ || stopped_) return;
    // The first line is synced at once; later ones wait for the interval to pass.
    if (!lastSync_ || now() - *lastSync_ >= kSyncIntervalSeconds) {
        sync();
        return;
    }
    // The last lines reach the disk within the second even when no other line follows.
    if (!syncCall_.isPending()) {
        // The delay is what remains of the interval: with one of 1 s, a line written 0.3 s after
        // the last sync is synced 0.7 s later.
        syncCall_ = runLoop_.performAfterDelay(*lastSync_ + kSyncIntervalSeconds - now(), [this] { syncWhenDue(); });
    }
}

void BNCsvRecorder::sync() {
    // Set before the early returns, so a sync put off below is not tried again with every line.
    lastSync_ = now();
    if (!followPath()) return;
    if (background_.isRunning()) {
        // The last sync is still at the disk: these lines go with the next one.
        if (!syncCall_.isPending()) {
            syncCall_ = runLoop_.performAfterDelay(kSyncIntervalSeconds, [this] { syncWhenDue(); });
        }
        return;
    }
    // Cleared before the sync starts, so a line written while it runs sets the flag again and gets
    // a sync of its own.
    unsynced_ = false;
    background_.start(fd_, [this](int error) { synced(error); });
}

void BNCsvRecorder::synced(int error) {
    // EINVAL means that the file does not support syncing, which is no reason to pause.
    if (error != 0 && error != EINVAL && !stopped_) {
        pause(std::string("cannot save the recording: ") + std::strerror(error));
    }
}

// Compares device and inode of the open file with what the path names now, and moves to a new file
// when they differ. False means that stop() has been called.
bool BNCsvRecorder::followPath() {
    struct stat open{}, named{};
    if (::fstat(fd_, &open) == 0 && open.st_nlink > 0 && ::stat(path_.c_str(), &named) == 0 &&
        named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
        return true;
    }
    if (!folderExists(path_)) {
        stop("the file and its folder were deleted");
        return false;
    }
    std::string why;
    std::size_t columns = 0;
    // Opened before the old descriptor is closed, so that on failure stop() still has a valid fd_
    // to close.
    const int fd = openForAppending(path_, columns, why);
    if (fd < 0) {
        stop("the file was deleted or moved away, and no new one can be made there: " + why);
        return false;
    }
    // The file moved away keeps its last lines: rare enough to wait for.
    background_.wait();
    ::fsync(fd_);
    ::close(fd_);
    fd_ = fd;
    // The path may already hold another recording with its own number of columns.
    columns_ = columns;
    BNLog(0, kLabel, "the recording file %@ was deleted or moved away; recording goes on in a new file there\n", path_);
    return true;
}

void BNCsvRecorder::pause(const std::string& why) {
    // Renewed at each failure, so the next try waits a full interval, while the first reason is
    // kept and logged once.
    lastTry_ = now();
    if (!problem_.empty()) return;
    problem_ = why;
    linesLost_ = 0;
    BNLog(0, kLabel, "recording to %@ paused: %@; trying again every %d s\n", path_, why,
          static_cast<int>(kRetryIntervalSeconds));
    changed();
}

void BNCsvRecorder::resume() {
    problem_.clear();
    BNLog(0, kLabel, "recording to %@ resumed; %@ lost while it was paused\n", path_,
          std::to_string(linesLost_) + (linesLost_ == 1 ? " line" : " lines"));
    linesLost_ = 0;
    changed();
}

void BNCsvRecorder::stop(const std::string& why) {
    error_ = "recording to " + path_ + " stopped: " + why;
    stopped_ = true;
    // A stop replaces a pause: from here error_ holds the reason.
    problem_.clear();
    syncCall_.cancel();
    // The background sync uses fd_, so it has to finish before the close.
    background_.wait();
    ::close(fd_);
    fd_ = -1;
    BNLog(0, kLabel, "%@\n", error_);
    // Called last, so the handler sees the final state.
    changed();
}

void BNCsvRecorder::changed() {
    if (changeHandler_) changeHandler_();
}
