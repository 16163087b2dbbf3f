// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/RunLoop.h"

struct gaicb;

namespace platform {

// Resolves a host name off the run loop (glibc's getaddrinfo_a), so that a
// slow or unreachable name server never freezes the window: the answer is
// checked on the run loop, soon after it is asked and then less often.
// `done` gets the numeric addresses in the resolver's order of preference,
// or none and the reason. A numeric address is its own answer.
class HostLookup {
public:
    using Done = std::function<void(const std::vector<std::string>& addresses, const std::string& error)>;

    HostLookup(const std::string& host, Done done);
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;
    // A lookup still running is left to finish on its own.
    ~HostLookup();

    bool isRunning() const { return request_ != nullptr; }

    struct Request;  // what glibc writes into while it resolves

private:
    void check();
    void finish();

    std::unique_ptr<Request> request_;
    Done done_;
    double nextCheckSeconds_ = 0.005;
    DelayedCall checkTimer_;
};

}  // namespace platform
