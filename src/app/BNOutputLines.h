// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/RunLoop.h"

// Headless lines on standard output, written without ever holding the run
// loop: a reader that falls behind (a paused terminal, a slow filter) must
// not stop the polling and the trip. What the output cannot take now waits
// in a bounded queue and goes out as the output has room; past the bound,
// lines are dropped, counted and said once. A reader that closes its end
// (`| head -n 3`) is told once to `whenClosed`; the lines after it are dropped.
class BNOutputLines {
public:
    explicit BNOutputLines(platform::RunLoop& loop, std::function<void()> whenClosed = {},
                           std::size_t queueLimitBytes = 1024 * 1024);
    ~BNOutputLines();
    BNOutputLines(const BNOutputLines&) = delete;
    BNOutputLines& operator=(const BNOutputLines&) = delete;

    void write(const std::string& line);
    // The quit path: what is queued gets up to `limitSeconds` to go out; the rest is dropped.
    void finish(double limitSeconds);
    // Lines left unwritten: dropped past the bound, at the end, or after the reader closed its end.
    std::size_t dropped() const { return dropped_; }
    bool isClosed() const { return closed_; }
    std::size_t queuedBytes() const { return queued_.size() - sent_; }

private:
    // Writes what the output takes now; false when it has no room.
    bool drain();
    // Some bytes of the queue written; negative with errno set when none were.
    long writeSome();
    void readerClosed();
    void dropQueue();

    platform::RunLoop& loop_;
    std::function<void()> whenClosed_;
    std::size_t queueLimitBytes_;
    int fd_ = -1;
    bool ownsDescriptor_ = false;
    bool isSocket_ = false;
    std::string queued_;
    std::size_t sent_ = 0;
    std::optional<platform::RunLoop::WatchId> watch_;
    bool closed_ = false;
    std::size_t dropped_ = 0;
    std::size_t droppedWhileFull_ = 0;
    bool writeErrorSaid_ = false;
};
