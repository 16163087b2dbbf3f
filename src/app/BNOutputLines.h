#pragma once

#include <string>

// Headless lines on standard output. A reader that stops reading holds the
// program at its next line (a filter's way, and the watchdog sees the run
// loop stall), but a stop signal is still heard: while the output is full,
// it waits for room or for the signal, and once the signal is there it
// writes no more, so the run loop can take the signal and quit.
class BNOutputLines {
public:
    // `stopSignals`: the descriptor that turns readable on SIGTERM, SIGINT
    // or SIGHUP (negative: none).
    explicit BNOutputLines(int stopSignals) : stopSignals_(stopSignals) {}

    void write(const std::string& line);
    // Lines left unwritten since a stop signal came.
    std::size_t dropped() const { return dropped_; }

private:
    bool waitForRoom();

    int stopSignals_;
    bool stopping_ = false;
    std::size_t dropped_ = 0;
};
