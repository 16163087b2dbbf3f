// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "rig/BNWsjtxAddress.h"

// Sends a logged QSO on to a logger that listens for WSJT-X, as the "Logged
// ADIF" message WSJT-X itself sends: one datagram, never waited for. A
// logger that is not running loses nothing of ours; the first failure is
// said, the rest are counted.
class BNWsjtxForward {
public:
    // None, with `error` set to one line, when no socket can be made.
    static std::unique_ptr<BNWsjtxForward> open(const BNWsjtxAddress& to, std::string& error);
    BNWsjtxForward(const BNWsjtxForward&) = delete;
    BNWsjtxForward& operator=(const BNWsjtxForward&) = delete;
    ~BNWsjtxForward();

    const BNWsjtxAddress& address() const { return to_; }
    // False when the datagram could not be sent.
    bool send(const std::string& id, const std::string& adifFile);
    std::size_t failures() const { return failures_; }

private:
    BNWsjtxForward(BNWsjtxAddress to, int fd) : to_(std::move(to)), fd_(fd) {}

    BNWsjtxAddress to_;
    int fd_ = -1;
    std::size_t failures_ = 0;
};
