// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNOutputLines.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "log/BNLog.h"

namespace {

// Writes lines to standard output without letting a slow reader stall the run loop. write() adds a
// line to queued_ and drain() sends what it can; when the output is full, a watch on the loop
// calls drain() again once there is room. sent_ marks how far into queued_ the output has got, and
// a set watch_ means a drain is already due. At the end finish() takes over from the loop and
// waits for the rest, up to a time limit.
constexpr const char* kLabel = "-[BNOutputLines write]";

}  // namespace

BNOutputLines::BNOutputLines(platform::RunLoop& loop, std::function<void()> whenClosed, std::size_t queueLimitBytes)
    : loop_(loop), whenClosed_(std::move(whenClosed)), queueLimitBytes_(queueLimitBytes), fd_(STDOUT_FILENO) {
    struct stat info{};
    if (::fstat(STDOUT_FILENO, &info) != 0) return;
    if (S_ISSOCK(info.st_mode)) {
        isSocket_ = true;  // written with MSG_DONTWAIT
    } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
        // A description of our own, so that O_NONBLOCK does not reach the
        // shell or the reader that share the inherited one.
        const int own = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        // If the open fails, fd_ stays the inherited descriptor and ownsDescriptor_ stays false,
        // so the destructor does not close standard output.
        if (own >= 0) {
            fd_ = own;
            ownsDescriptor_ = true;
        }
    }
}

BNOutputLines::~BNOutputLines() {
    // The watch's callback holds `this`, so it must not outlive the object.
    if (watch_) loop_.removeWatch(*watch_);
    if (ownsDescriptor_) ::close(fd_);
}

void BNOutputLines::write(const std::string& line) {
    if (closed_) {
        ++dropped_;
        return;
    }
    // The 1 is for the newline: with a limit of 100 and 90 bytes waiting, a line of 10 makes 101
    // and is dropped. Lines are refused whole, never cut.
    if (queuedBytes() + line.size() + 1 > queueLimitBytes_) {
        if (droppedWhileFull_++ == 0) {
            BNLog(0, kLabel, "standard output is not being read: lines are dropped until it is\n");
        }
        ++dropped_;
        return;
    }
    queued_ += line;
    queued_ += '\n';
    // With a watch pending the line just waits its turn; draining here too could register a second
    // watch and lose track of the first.
    if (!watch_) drain();
}

long BNOutputLines::writeSome() {
    const char* bytes = queued_.data() + sent_;
    const std::size_t size = queued_.size() - sent_;
    if (isSocket_) return ::send(fd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(fd_, bytes, size);
}

bool BNOutputLines::drain() {
    while (sent_ < queued_.size()) {
        const long written = writeSome();
        if (written > 0) {
            // A write may take only part: if 4 of 10 bytes went, the next round starts at the
            // fifth.
            sent_ += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch_ = loop_.watchDescriptorForWriting(fd_, [this](platform::DescriptorEvents) {
                // Cleared before draining, because drain() may store a new watch that clearing
                // afterwards would lose.
                watch_.reset();
                drain();
            });
            return false;
        }
        if (written < 0 && errno == EPIPE) {
            readerClosed();  // SIGPIPE is ignored
            return false;
        }
        // A full disk under a redirection, say: these lines are lost, later ones may go.
        if (!writeErrorSaid_) {
            // errno means something only after a negative result, so a write that took 0 bytes
            // gets its own words.
            BNLog(0, kLabel, "standard output cannot be written (%@): its lines are dropped while it cannot\n",
                  std::string(written < 0 ? std::strerror(errno) : "nothing was taken"));
            writeErrorSaid_ = true;
        }
        dropQueue();
        return false;
    }
    queued_.clear();
    sent_ = 0;
    writeErrorSaid_ = false;
    if (droppedWhileFull_ > 0) {
        BNLog(0, kLabel, "standard output is read again: %d lines were dropped while it was not\n",
              static_cast<int>(droppedWhileFull_));
        droppedWhileFull_ = 0;
    }
    return true;
}

void BNOutputLines::dropQueue() {
    // Counts newlines from sent_ on, so a line cut off partway counts as dropped: "ab\ncd\n" with
    // 4 bytes sent gives 1.
    dropped_ += static_cast<std::size_t>(std::count(queued_.begin() + static_cast<long>(sent_), queued_.end(), '\n'));
    queued_.clear();
    sent_ = 0;
}

void BNOutputLines::readerClosed() {
    // Set before the callback runs, so a line written from inside it is only counted as dropped.
    closed_ = true;
    dropQueue();
    if (whenClosed_) whenClosed_();
}

void BNOutputLines::finish(double limitSeconds) {
    if (watch_) {
        loop_.removeWatch(*watch_);
        watch_.reset();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!closed_ && queuedBytes() > 0) {
        // False has three causes: a full output, which leaves a watch to remove and goes on to
        // poll; a closed reader; or an error. The last two empty the queue, which ends the loop.
        if (drain()) return;
        if (watch_) {
            loop_.removeWatch(*watch_);
            watch_.reset();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd room{fd_, POLLOUT, 0};
        // Zero means the time ran out. After any other result the loop tries again, with the time
        // left measured anew against the same deadline.
        if (::poll(&room, 1, static_cast<int>(left.count())) == 0) break;
    }
    dropQueue();
}
