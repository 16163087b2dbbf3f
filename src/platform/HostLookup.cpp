// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Resolves a host through glibc's asynchronous resolver and polls for the answer with run loop
// timers. Numeric addresses and requests that fail to start skip the polling, but still answer
// from a timer, so the callback never runs inside the constructor. Otherwise check() repeats with
// growing delays until finish() collects the addresses. The destructor cancels the request or, if
// glibc still holds it, parks it in a static list. This constant caps the delay between checks, in
// seconds.
constexpr double kLongestCheckInterval = 0.1;

bool isNumericAddress(const std::string& host) {
    in6_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

}  // namespace

// Kept on the heap as one block because block points at host and hints, which must stay at the
// same address while glibc works.
struct HostLookup::Request {
    std::string host;
    addrinfo hints{};
    gaicb block{};
};

namespace {

// Requests glibc could not cancel: it still writes into them, so they must outlive us.
std::vector<std::unique_ptr<HostLookup::Request>>& abandoned();

}  // namespace

HostLookup::HostLookup(const std::string& host, Done done) : done_(std::move(done)) {
    if (isNumericAddress(host)) {
        // Nothing to ask a name server; answered on the run loop all the same.
        checkTimer_ = RunLoop::main().performAfterDelay(0.0, [this, host] { done_({host}, ""); });
        return;
    }
    request_ = std::make_unique<Request>();
    request_->host = host;
    request_->hints.ai_family = AF_UNSPEC;
    // Naming one socket type avoids getting the same address back once per type.
    request_->hints.ai_socktype = SOCK_STREAM;
    request_->block.ar_name = request_->host.c_str();
    request_->block.ar_request = &request_->hints;
    gaicb* list[] = {&request_->block};
    const int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
    if (rc != 0) {
        // With no request left, isRunning() is false and the destructor has nothing to cancel.
        request_.reset();
        const std::string error = ::gai_strerror(rc);
        // Said on the run loop, like any other answer.
        checkTimer_ = RunLoop::main().performAfterDelay(0.0, [this, error] { done_({}, error); });
        return;
    }
    checkTimer_ = RunLoop::main().performAfterDelay(nextCheckSeconds_, [this] { check(); });
}

HostLookup::~HostLookup() {
    if (!request_) return;
    // Either the cancel succeeded or the lookup had already ended; in both cases glibc is done
    // with the memory and the request can be freed, along with any result list.
    if (::gai_cancel(&request_->block) == EAI_CANCELED || ::gai_error(&request_->block) != EAI_INPROGRESS) {
        if (request_->block.ar_result != nullptr) ::freeaddrinfo(request_->block.ar_result);
        return;
    }
    abandoned().push_back(std::move(request_));
}

void HostLookup::check() {
    if (::gai_error(&request_->block) == EAI_INPROGRESS) {
        // Delays go 5, 10, 20, 40, 80 ms, then stay at 100 ms.
        nextCheckSeconds_ = std::min(nextCheckSeconds_ * 2.0, kLongestCheckInterval);
        checkTimer_ = RunLoop::main().performAfterDelay(nextCheckSeconds_, [this] { check(); });
        return;
    }
    finish();
}

void HostLookup::finish() {
    const int rc = ::gai_error(&request_->block);
    std::vector<std::string> addresses;
    std::string error = rc != 0 ? ::gai_strerror(rc) : "";
    for (const addrinfo* entry = request_->block.ar_result; entry != nullptr; entry = entry->ai_next) {
        char text[NI_MAXHOST] = {};
        // NI_NUMERICHOST formats the address without a reverse lookup, so this does not wait on a
        // name server.
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
            addresses.emplace_back(text);
        }
    }
    if (request_->block.ar_result != nullptr) ::freeaddrinfo(request_->block.ar_result);
    // Cleared first, so isRunning() is already false when the callback runs.
    request_.reset();
    done_(addresses, error);
}

namespace {

std::vector<std::unique_ptr<HostLookup::Request>>& abandoned() {
    static std::vector<std::unique_ptr<HostLookup::Request>> requests;
    return requests;
}

}  // namespace

}  // namespace platform
