// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/BNRigctldClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "log/BNLog.h"
#include "names/BNNames.h"

namespace {

constexpr const char* kLabel = "-[BNRigctldClient connect]";

// A socket address from a numeric address; false when it is none.
bool socketAddress(const std::string& text, int port, sockaddr_storage& storage, socklen_t& length) {
    // Zeroed first, since fields such as the IPv6 scope are not set below. `length` is the size of
    // the family's own structure, which connect() expects with the address.
    storage = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// rigctld's frequency: Hz, as a whole number or with decimals.
std::optional<std::int64_t> frequencyOf(const std::string& line) {
    double hertz = 0.0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), hertz);
    // The whole line must be a number, so an error reply such as "RPRT -1" becomes an unknown
    // frequency. The upper limit also keeps the rounding within 64 bits. "14074000.6" gives
    // 14074001.
    if (error != std::errc() || end != line.data() + line.size() || !std::isfinite(hertz) || hertz <= 0 || hertz > 1e12) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::llround(hertz));
}

// 0 off; 1, 2 and 3 on (by the microphone, the data jack or either).
std::optional<bool> transmittingOf(const std::string& line) {
    if (line == "0") return false;
    if (line == "1" || line == "2" || line == "3") return true;
    // Anything else, an error reply included, means that the state is unknown, which is not the
    // same as off.
    return std::nullopt;
}

}  // namespace

// The zero delay leaves the first attempt to the run loop, so the constructor itself starts no
// lookup.
BNRigctldClient::BNRigctldClient(BNRigctldAddress address) : address_(std::move(address)) {
    reconnectTimer_ = platform::RunLoop::main().performAfterDelay(0.0, [this] { connect(); });
}

BNRigctldClient::~BNRigctldClient() { closeSocket(); }

double BNRigctldClient::now() const { return platform::nanosecondsToSeconds(platform::RunLoop::main().now()); }

// Each attempt resolves the name off the run loop first.
void BNRigctldClient::connect() {
    // An attempt is a lookup followed by its addresses in turn, from index 0. The last error is
    // cleared with each new list, so the reason reported belongs to this round.
    lookup_ = std::make_unique<platform::HostLookup>(
        address_.host, [this](const std::vector<std::string>& addresses, const std::string& error) {
            addresses_ = addresses;
            if (addresses_.empty()) {
                cannotReach(error);
                return;
            }
            lastConnectError_.clear();
            connectTo(0);
        });
}

// Like a client given a name: the next address when one fails.
void BNRigctldClient::connectTo(std::size_t index) {
    // Releases the descriptor, watch and timers of the address tried before. This comes ahead of
    // the index check, so nothing stays open when the list runs out.
    closeSocket();
    if (index >= addresses_.size()) {
        cannotReach(lastConnectError_);
        return;
    }
    addressIndex_ = index;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!socketAddress(addresses_[index], address_.port, storage, length)) {
        lastConnectError_ = "'" + addresses_[index] + "' is not an address";
        connectTo(index + 1);
        return;
    }
    // Non-blocking, so that a slow connection does not hold up everything else on the run loop.
    fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        lastConnectError_ = std::strerror(errno);
        connectTo(index + 1);
        return;
    }
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // an unkey goes out at once
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&storage), length) == 0) {
        opened();
        return;
    }
    if (errno != EINPROGRESS) {
        lastConnectError_ = std::strerror(errno);
        connectTo(index + 1);
        return;
    }
    // A connection being made is writable once it is made or has failed.
    writeWatch_.watchForWriting(platform::RunLoop::main(), fd_, [this](platform::DescriptorEvents) { connectEnded(); });
    // An address that never answers would otherwise hold up the rest of the list until the system
    // gave up on it.
    connectTimer_ = platform::RunLoop::main().performAfterDelay(kConnectTimeoutSeconds, [this] {
        writeWatch_.cancel();
        lastConnectError_ = "no answer to the connection within 5 s";
        connectTo(addressIndex_ + 1);
    });
}

void BNRigctldClient::connectEnded() {
    connectTimer_.cancel();
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error == 0) {
        opened();
        return;
    }
    lastConnectError_ = std::strerror(error);
    connectTo(addressIndex_ + 1);
}

// open_ must be set before poll(), which sends nothing while it is false. The connection counts as
// answering only when the first reply comes.
void BNRigctldClient::opened() {
    open_ = true;
    watchSocket();
    poll();
}

// For a round in which no address could be connected to. It has no unkeys to fail, because unkey()
// accepts none while the socket is not open. troubleSaid_ keeps repeated failures to one line
// until rigctld answers.
void BNRigctldClient::cannotReach(const std::string& why) {
    closeSocket();
    if (!troubleSaid_) {
        BNLog(0, kLabel, "cannot reach rigctld at %@: %@; trying again\n", address_.text(), why);
        troubleSaid_ = true;
    }
    scheduleReconnect();
}

// Ends a connection that had been opened. The socket is closed before the waiting callbacks run,
// so one that calls unkey() again is told at once that there is no connection. Frequency and
// transmit state become unknown, since the last values may no longer hold.
void BNRigctldClient::lost(const std::string& why) {
    const bool wasAnswering = answered_;
    closeSocket();
    failPendingUnkeys();
    setAnswered(false);
    setFrequency(std::nullopt);
    setTransmitting(std::nullopt);
    if (!troubleSaid_) {
        BNLog(0, kLabel, "%@ rigctld at %@: %@\n", std::string(wasAnswering ? "lost the radio at" : "cannot use"),
              address_.text(), why);
        troubleSaid_ = true;
    }
    scheduleReconnect();
}

// At most one attempt is pending. The delay is used first and doubled afterwards, up to the limit:
// after a wait of 4 s the next would be 8 s.
void BNRigctldClient::scheduleReconnect() {
    if (reconnectTimer_.isPending()) return;
    reconnectTimer_ = platform::RunLoop::main().performAfterDelay(backoffSeconds_, [this] { connect(); });
    backoffSeconds_ = std::min(backoffSeconds_ * 2.0, kLongestBackoffSeconds);
}

// Brings everything that belongs to one connection back to its start, and does no harm when
// nothing is open. The read watch goes before the descriptor is closed, because the system may
// give the same number to the next socket. Clearing the buffers and pending_ keeps half a line or
// an old request from being matched with the next connection's replies. The unkey callbacks stay,
// for failPendingUnkeys to answer.
void BNRigctldClient::closeSocket() {
    if (watch_) platform::RunLoop::main().removeWatch(*watch_);
    watch_.reset();
    connectTimer_.cancel();
    replyTimer_.cancel();
    pollTimer_.cancel();
    writeWatch_.cancel();
    lostLater_.cancel();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    open_ = false;
    received_.clear();
    outgoing_.clear();
    pending_.clear();
    pollOnItsWay_ = false;
}

// The callback forgets its watch before it reads, and socketReadable asks for a new one at the
// end, so a connection lost meanwhile is not watched again.
void BNRigctldClient::watchSocket() {
    if (fd_ < 0 || watch_) return;
    watch_ = platform::RunLoop::main().watchDescriptor(fd_, [this](platform::DescriptorEvents) {
        watch_.reset();
        socketReadable();
    });
}

// Takes complete lines out of received_ and leaves an unfinished one for the next read:
// "14074000\n0" yields one reply and keeps "0". A carriage return before the line break is
// dropped.
void BNRigctldClient::socketReadable() {
    if (!readAvailable()) return;
    while (fd_ >= 0) {
        const auto end = received_.find('\n');
        if (end == std::string::npos) break;
        std::string line = received_.substr(0, end);
        received_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        handleLine(line);
    }
    // Measured after the complete lines are gone, so many short replies arriving together do not
    // count as one long line.
    if (received_.size() > kLongestReplyBytes) {
        lost("it sent a line of more than 4 KiB, which is no reply of rigctld");
        return;
    }
    watchSocket();
}

// False when the connection is gone (and said so).
bool BNRigctldClient::readAvailable() {
    // Reads until the socket has no more to give, or until the buffer passes the limit. In the
    // second case the caller handles the lines so far and watches again, so a steady stream cannot
    // make the buffer grow without end.
    char buffer[1024];
    for (;;) {
        const ssize_t count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            received_.append(buffer, static_cast<std::size_t>(count));
            if (received_.size() > kLongestReplyBytes) return true;
            continue;
        }
        if (count == 0) {
            lost("rigctld closed the connection");
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        lost(std::strerror(errno));
        return false;
    }
}

// Replies do not name their request, so each line is matched with the oldest one pending. After a
// poll and an unkey, the lines "14074000", "1", "RPRT 0" and "0" answer frequency, transmitting,
// unkey and unkeyCheck in that order. A request that got two lines would shift all that follow.
void BNRigctldClient::handleLine(const std::string& line) {
    if (pending_.empty()) {
        BNLog(2, kLabel, "rigctld at %@ said what nobody asked: %@\n", address_.text(), line);
        return;
    }
    const Request request = pending_.front().request;
    // Removed before the reply is acted on, as a callback may send new requests, which must queue
    // behind those still waiting.
    pending_.pop_front();
    armReplyTimer();
    if (!answered_) firstAnswer();
    switch (request) {
        case Request::frequency: setFrequency(frequencyOf(line)); break;
        case Request::transmitting:
            // The transmit state is the second request of a poll, so its reply completes the poll.
            pollOnItsWay_ = false;
            setTransmitting(transmittingOf(line));
            break;
        case Request::unkey: unkeyAnswered(line); break;
        case Request::unkeyCheck: unkeyChecked(transmittingOf(line)); break;
    }
}

// The backoff starts over only once rigctld answers: one that accepts and
// then says nothing is not tried every second.
void BNRigctldClient::firstAnswer() {
    backoffSeconds_ = kFirstBackoffSeconds;
    if (troubleSaid_) {
        BNLog(0, kLabel, "rigctld at %@ answers again\n", address_.text());
    } else {
        BNLog(2, kLabel, "connected to rigctld at %@\n", address_.text());
    }
    troubleSaid_ = false;
    setAnswered(true);
}

// The request is queued before its line is written, to keep pending_ in the order of the lines
// sent. A failed write only schedules lost(), so the queue is not emptied under the caller.
void BNRigctldClient::send(const std::string& line, Request request) {
    pending_.push_back({request, now()});
    outgoing_ += line;
    flush();
    armReplyTimer();
}

// Writes as much as the socket takes and keeps the rest in outgoing_ until it is writable again.
// The old watch is cancelled first, since send() may come here while one is still waiting.
void BNRigctldClient::flush() {
    writeWatch_.cancel();
    while (!outgoing_.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it, SIGPIPE
        // would by default end the process.
        const ssize_t count = ::send(fd_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            outgoing_.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeWatch_.watchForWriting(platform::RunLoop::main(), fd_, [this](platform::DescriptorEvents) { flush(); });
            return;
        }
        const std::string why = count < 0 ? std::strerror(errno) : "nothing could be written";
        // Said on a later turn: the caller may be in the middle of a request.
        lostLater_ = platform::RunLoop::main().performAfterDelay(0.0, [this, why] { lost(why); });
        return;
    }
}

// The oldest request unanswered decides: rigctld answers in order.
void BNRigctldClient::armReplyTimer() {
    replyTimer_.cancel();
    if (pending_.empty()) return;
    // Counts from when the oldest request was sent, so newer requests do not put off its deadline.
    // Sent at 10 s with a 3 s limit, it has 2 s left at 11 s; a deadline already past gives 0.
    const double due = pending_.front().sentSeconds + kReplyTimeoutSeconds - now();
    replyTimer_ = platform::RunLoop::main().performAfterDelay(std::max(due, 0.0), [this] {
        lost("no answer within 3 s");
    });
}

void BNRigctldClient::poll() {
    // Set before the early return, so polling goes on when this turn is skipped. A turn is skipped
    // while the last poll is unanswered, which keeps a slow rigctld from collecting a growing
    // queue.
    pollTimer_ = platform::RunLoop::main().performAfterDelay(kPollIntervalSeconds, [this] { poll(); });
    if (!open_ || pollOnItsWay_) return;
    pollOnItsWay_ = true;
    send("f\n", Request::frequency);
    send("t\n", Request::transmitting);
}

// Goes through poll(), which also restarts the interval, so the next regular poll comes a full
// interval later.
void BNRigctldClient::pollSoon() {
    if (open_ && !pollOnItsWay_) poll();
}

// Sends the command and then asks for the transmit state, so `checked` hears what rigctld reports
// afterwards, not merely that the command was accepted. It gets none when the state is unknown or
// the connection is lost. When there is no connection, it is called before this method returns.
void BNRigctldClient::unkey(UnkeyChecked checked) {
    if (!open_) {
        BNLog(0, "-[BNRigctldClient unkey]", "cannot unkey the radio: rigctld at %@ is not connected\n", address_.text());
        if (checked) checked(std::nullopt);
        return;
    }
    // Queued even when the callback is empty, so that there is one entry for each unkeyCheck reply
    // and the two queues stay in step.
    unkeyWaiters_.push_back(std::move(checked));
    send("T 0\n", Request::unkey);
    send("t\n", Request::unkeyCheck);
}

// A refusal is only logged. The callback waits for the state check that follows and hears the
// result there.
void BNRigctldClient::unkeyAnswered(const std::string& line) {
    if (line == "RPRT 0") return;
    BNLog(0, "-[BNRigctldClient unkey]", "rigctld at %@ refused to unkey the radio: %@\n", address_.text(), line);
}

void BNRigctldClient::unkeyChecked(std::optional<bool> on) {
    setTransmitting(on);
    if (unkeyWaiters_.empty()) return;
    // Taken off the queue before the call, since the callback may call unkey() and add another.
    // The transmit state is already up to date by then.
    UnkeyChecked checked = std::move(unkeyWaiters_.front());
    unkeyWaiters_.pop_front();
    if (checked) checked(on);
}

void BNRigctldClient::failPendingUnkeys() {
    // Works on a list of its own, so a callback that reaches unkeyWaiters_ cannot disturb the
    // loop.
    auto waiters = std::move(unkeyWaiters_);
    unkeyWaiters_.clear();
    for (auto& checked : waiters) {
        if (checked) checked(std::nullopt);
    }
}

// Observers are told only of real changes, so a poll that finds the same frequency is silent. The
// assignment must stand between the two calls, which announce the change before and after it.
void BNRigctldClient::setFrequency(std::optional<std::int64_t> hertz) {
    if (hertz == frequency_) return;
    willChangeValueForKey(kBNPropertyFrequency);
    frequency_ = hertz;
    didChangeValueForKey(kBNPropertyFrequency);
}

// Unknown is a value of its own here: going from on to unknown is announced, as is going from
// unknown to off.
void BNRigctldClient::setTransmitting(std::optional<bool> on) {
    if (on == transmitting_) return;
    willChangeValueForKey(kBNPropertyTransmitting);
    transmitting_ = on;
    didChangeValueForKey(kBNPropertyTransmitting);
}

void BNRigctldClient::setAnswered(bool answered) {
    if (answered == answered_) return;
    willChangeValueForKey(kBNPropertyRigConnected);
    answered_ = answered;
    didChangeValueForKey(kBNPropertyRigConnected);
}
