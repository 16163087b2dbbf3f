// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

// Headless lines on standard output. A reader that stops reading holds the
// program at its next line (a filter's way, and the watchdog sees the run
// loop stall), but a stop signal is still heard: while the output is full,
// it waits for room or for the signal, and once the signal is there it
// writes no more, so the run loop can take the signal and quit. A reader
// that closes its end (`| head -n 3`) is told once to `whenClosed`; the
// lines after it are dropped.
class BNOutputLines {
public:
    // `stopSignals`: the descriptor that turns readable on SIGTERM, SIGINT
    // or SIGHUP (negative: none).
    explicit BNOutputLines(int stopSignals, std::function<void()> whenClosed = {})
        : stopSignals_(stopSignals), whenClosed_(std::move(whenClosed)) {}

    void write(const std::string& line);
    // Lines left unwritten since a stop signal came, or since the reader closed its end.
    std::size_t dropped() const { return dropped_; }
    bool isClosed() const { return closed_; }

private:
    bool waitForRoom();

    int stopSignals_;
    std::function<void()> whenClosed_;
    bool stopping_ = false;
    bool closed_ = false;
    std::size_t dropped_ = 0;
};
