// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/BNWsjtxListener.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/Utf8.h"
#include "rig/BNWsjtxMessage.h"

namespace {

// Keeps a table of the WSJT-X instances heard on one UDP socket and derives from it the radio's
// frequency and PTT. A datagram goes from readable() through the parser to datagram(), which
// updates its instance; a status then makes publish() recompute the values from whichever instance
// followed() picks. Closing, silence and a new followed id lead to publish() too. Halts go back
// out through the same socket, to the address each instance was last heard from, with a timer for
// those asked too soon. The table, the timers and the watch are used from the main run loop.
constexpr const char* kLabel = "-[BNWsjtxListener readable]";

std::string addressText(const sockaddr_storage& from) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (from.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(from);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        std::string shown = text;
        shown += ":";
        shown += std::to_string(ntohs(v4.sin_port));
        return shown;
    }
    if (from.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(from);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        std::string shown = "[";
        shown += text;
        shown += "]:";
        shown += std::to_string(ntohs(v6.sin6_port));
        return shown;
    }
    return text;
}

// The lengths must agree before the bytes are compared, and only the bytes the kernel filled in
// are looked at. The port is among them, so the same host on a new port is a different sender.
bool sameSender(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength) {
    return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

std::string cannotListen(const BNWsjtxAddress& where, int error) {
    std::string line = "cannot listen for WSJT-X at ";
    line += where.text();
    line += ": ";
    line += std::strerror(error);
    if (error == EADDRINUSE) line += " (another program listens there; a multicast group lets programs share WSJT-X)";
    return line;
}

// The group on the default interface and on loopback, where a WSJT-X on
// this machine sends when the machine has no network; true when either took.
bool joinGroup(int fd, const BNWsjtxAddress& where) {
    // Index 0 lets the kernel choose the interface. If there is no "lo", this is 0 as well and the
    // second join only repeats the first; its failure does not undo `joined`.
    const unsigned loopback = ::if_nametoindex("lo");
    bool joined = false;
    if (where.ipv6) {
        for (const unsigned interface : {0u, loopback}) {
            ipv6_mreq request{};
            ::inet_pton(AF_INET6, where.address.c_str(), &request.ipv6mr_multiaddr);
            request.ipv6mr_interface = interface;
            // |= always evaluates its right side, so loopback is tried even when the default
            // interface already took the group.
            joined |= ::setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0;
        }
        return joined;
    }
    for (const unsigned interface : {0u, loopback}) {
        ip_mreqn request{};
        ::inet_pton(AF_INET, where.address.c_str(), &request.imr_multiaddr);
        request.imr_ifindex = static_cast<int>(interface);
        joined |= ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
    }
    return joined;
}

// Returns a bound, non-blocking descriptor that the caller must close, or -1 with `error` set and
// nothing left open.
int openSocket(const BNWsjtxAddress& where, std::string& error) {
    sockaddr_storage storage{};
    const socklen_t length = where.fill(storage);
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = cannotListen(where, errno);
        return -1;
    }
    const int on = 1;
    // Sharing a port is for a group, where every member hears every datagram;
    // on a plain address it would take datagrams from another program.
    if (where.isMulticast()) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // SO_REUSEADDR has to be set before this call, since bind is where the kernel decides whether
    // the port can be shared.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        // The message is made before close, which may change errno.
        error = cannotListen(where, errno);
        ::close(fd);
        return -1;
    }
    if (where.isMulticast() && !joinGroup(fd, where)) {
        error = "cannot join the multicast group " + where.address + " for WSJT-X: " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// On success the new object takes over the descriptor. The constructor is private, so
// std::make_shared could not be used here.
std::shared_ptr<BNWsjtxListener> BNWsjtxListener::open(const BNWsjtxAddress& where, std::string& error) {
    const int fd = openSocket(where, error);
    if (fd < 0) return nullptr;
    BNLog(2, "-[BNWsjtxListener open]", "listening for WSJT-X at %@\n", where.text());
    return std::shared_ptr<BNWsjtxListener>(new BNWsjtxListener(where, fd));
}

// The buffer has one byte more than the longest datagram accepted. Watching starts here, so the
// callback holds a plain `this` that the destructor must withdraw.
BNWsjtxListener::BNWsjtxListener(BNWsjtxAddress where, int fd)
    : where_(std::move(where)), fd_(fd), buffer_(kLongestDatagram + 1) {
    watch();
}

BNWsjtxListener::~BNWsjtxListener() {
    // The watch goes before the descriptor is closed; otherwise the run loop would still hold a
    // number that the system may give to another file.
    if (watch_) platform::RunLoop::main().removeWatch(*watch_);
    ::close(fd_);
}

double BNWsjtxListener::now() const { return platform::nanosecondsToSeconds(platform::RunLoop::main().now()); }

void BNWsjtxListener::watch() {
    watch_ = platform::RunLoop::main().watchDescriptor(fd_, [this](platform::DescriptorEvents) {
        // A watch serves for one event: its id is dropped before reading, and readable() ends by
        // setting a new one. So watch_ holds an id only while a watch is outstanding, which is
        // what the destructor relies on.
        watch_.reset();
        readable();
    });
}

// At most kDatagramsPerTurn, then the run loop's other work has its turn.
void BNWsjtxListener::readable() {
    for (std::size_t count = 0; count < kDatagramsPerTurn; ++count) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        // With MSG_TRUNC the result is the datagram's real length, even when the buffer held less
        // of it. A datagram of 20000 bytes returns 20000, is over the 16384 allowed and is
        // ignored, so the view made below never reaches past the buffer.
        const ssize_t size = ::recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size >= 0) {
            if (static_cast<std::size_t>(size) > kLongestDatagram) {
                ignore("a datagram of " + std::to_string(size) + " bytes, longer than any WSJT-X status", from);
                continue;
            }
            datagram(std::string_view(buffer_.data(), static_cast<std::size_t>(size)), from, fromLength);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        // A HaltTx to an instance that went away comes back as refused: nothing to do.
        if (errno == EINTR || errno == ECONNREFUSED) continue;
        if (!receiveErrorSaid_) {
            BNLog(0, kLabel, "cannot read WSJT-X's messages at %@: %@\n", where_.text(), std::string(std::strerror(errno)));
            receiveErrorSaid_ = true;
        }
        // Other errors end this turn only; the socket is watched again below, and the error is
        // said just once in the listener's life.
        break;
    }
    watch();
}

void BNWsjtxListener::datagram(std::string_view bytes, const sockaddr_storage& from, socklen_t fromLength) {
    std::string why;
    const auto message = BNWsjtxMessage::parse(bytes, why);
    if (!message) {
        ignore(why, from);
        return;
    }
    // Handled before instanceFor(), so that a close from an unknown id does not add an instance
    // only to remove it.
    if (message->type == BNWsjtxMessage::close) {
        forget(message->id);
        return;
    }
    Instance& instance = instanceFor(message->id, from, fromLength);
    instance.schema = message->schema;
    instance.heardSeconds = now();
    if (message->type == BNWsjtxMessage::status) {
        instance.statusSeconds = instance.heardSeconds;
        // WSJT-X says 0 before it knows the radio's frequency.
        instance.frequency = message->dialFrequency > 0 && *message->dialFrequency <= 1'000'000'000'000
                                 ? std::optional<std::int64_t>(static_cast<std::int64_t>(*message->dialFrequency))
                                 : std::nullopt;
        instance.transmitting = message->transmitting;
        publish();
    }
    const bool logged = message->type == BNWsjtxMessage::qsoLogged || message->type == BNWsjtxMessage::loggedAdif;
    if (logged && loggedHandler_) {
        // Asked only after instanceFor(), which may add to or erase from the vector, so that both
        // pointers refer to its present elements. With no instance followed, the QSO is handed on.
        const Instance* const followedNow = followed();
        if (!followedNow || followedNow == &instance) {
            loggedHandler_(*message);
        } else {
            BNLog(1, kLabel, "a QSO logged by WSJT-X %@ is not measured: the meter follows %@\n",
                  platform::quotedForLine(message->id), platform::quotedForLine(followedNow->id));
        }
    }
    armForgetTimer();
}

void BNWsjtxListener::ignore(const std::string& why, const sockaddr_storage& from) {
    if (ignored_++ == 0) {
        BNLog(2, kLabel, "ignored %@ from %@ at %@; further ones are counted, not said\n", why, addressText(from),
              where_.text());
    }
}

// An instance is its id and where it sends from: a restarted WSJT-X sends
// from a new port, and the newest address is where it listens.
BNWsjtxListener::Instance& BNWsjtxListener::instanceFor(const std::string& id, const sockaddr_storage& from,
                                                        socklen_t fromLength) {
    // Instances are matched by id alone; a changed address updates the entry and keeps its place,
    // its status and its halt times. The reference returned is good only until the table next
    // changes.
    const auto found = std::find_if(instances_.begin(), instances_.end(), [&](const Instance& i) { return i.id == id; });
    if (found != instances_.end()) {
        if (!sameSender(found->from, found->fromLength, from, fromLength)) {
            found->from = from;
            found->fromLength = fromLength;
        }
        return *found;
    }
    if (instances_.size() >= kMostInstances) {
        // Never the one that speaks for the radio: a flood of new ids cannot push it out.
        const auto speaking = std::find_if(instances_.begin(), instances_.end(),
                                           [](const Instance& instance) { return instance.statusSeconds.has_value(); });
        // Stays null when no instance has given a status; then the one heard longest ago is
        // dropped, whichever it is.
        const Instance* kept = speaking != instances_.end() ? &*speaking : nullptr;
        instances_.erase(std::min_element(instances_.begin(), instances_.end(), [kept](const Instance& a, const Instance& b) {
            // Ranks `kept` above all others, so the minimum is the least recently heard of the
            // rest. If the kept one was heard at 5 s and others at 9 s and 12 s, the one from 9 s
            // goes.
            if (&a == kept || &b == kept) return &b == kept;
            return a.heardSeconds < b.heardSeconds;
        }));
    } else {
        // Said only while there is room, so a stream of new ids against a full table does not fill
        // the log.
        BNLog(2, kLabel, "heard WSJT-X %@ from %@\n", platform::quotedForLine(id), addressText(from));
    }
    Instance instance;
    instance.id = id;
    instance.from = from;
    instance.fromLength = fromLength;
    willChangeValueForKey(kBNPropertyWsjtxInstances);
    instances_.push_back(std::move(instance));
    didChangeValueForKey(kBNPropertyWsjtxInstances);
    return instances_.back();
}

void BNWsjtxListener::forget(const std::string& id) {
    // The size before and after tells whether the id was known; an unknown one causes no log line
    // and no publishing.
    const auto before = instances_.size();
    std::erase_if(instances_, [&](const Instance& i) { return i.id == id; });
    if (instances_.size() == before) return;
    BNLog(2, kLabel, "WSJT-X %@ closed\n", platform::quotedForLine(id));
    publish();
}

void BNWsjtxListener::forgetSilent() {
    // Anything last heard at or before this moment is stale. At 100 s the limit is 65 s: an
    // instance heard at 65 s goes, one heard at 66 s stays.
    const double oldest = now() - kStaleSeconds;
    const auto before = instances_.size();
    for (const Instance& instance : instances_) {
        if (instance.heardSeconds <= oldest) {
            BNLog(2, kLabel, "WSJT-X %@ has not been heard for %0.0f s: its frequency and PTT are unknown\n",
                  platform::quotedForLine(instance.id), kStaleSeconds);
        }
    }
    std::erase_if(instances_, [&](const Instance& i) { return i.heardSeconds <= oldest; });
    if (instances_.size() != before) publish();
    armForgetTimer();
}

// Due when the instance heard longest ago goes silent for kStaleSeconds.
void BNWsjtxListener::armForgetTimer() {
    // One timer serves the whole table and is not moved when an instance is heard again. Heard at
    // 0 s and 15 s, an instance still has the timer fire at 35 s; forgetSilent() finds it fresh
    // and arms again for 15 s later.
    if (forgetTimer_.isPending() || instances_.empty()) return;
    const auto oldest = std::min_element(instances_.begin(), instances_.end(), [](const Instance& a, const Instance& b) {
        return a.heardSeconds < b.heardSeconds;
    });
    const double due = std::max(oldest->heardSeconds + kStaleSeconds - now(), 0.0);
    forgetTimer_ = platform::RunLoop::main().performAfterDelay(due, [this] { forgetSilent(); });
}

// The instance named by wsjtxId, else the first heard that gives a status,
// speaks for the radio: another program on the machine cannot move the band
// by sending statuses of its own. None before any status.
const BNWsjtxListener::Instance* BNWsjtxListener::followed() const {
    // New instances are added at the end and erasing keeps the order, so the first match is the
    // one known longest. If a followed id is set but has given no status, there is no match and
    // the values are unknown.
    const auto first = std::find_if(instances_.begin(), instances_.end(), [this](const Instance& instance) {
        return instance.statusSeconds.has_value() && (!followedId_ || instance.id == *followedId_);
    });
    return first != instances_.end() ? &*first : nullptr;
}

// Publishes at once, so the values change to the chosen instance without waiting for its next
// status; none goes back to the first one heard.
void BNWsjtxListener::setFollowedId(std::optional<std::string> id) {
    followedId_ = std::move(id);
    publish();
}

void BNWsjtxListener::publish() {
    const Instance* latest = followed();
    // Both values are copied out before any observer is told, so `latest` is not needed once
    // observers run. Comparing with the old values keeps repeated statuses from notifying anyone.
    const auto frequency = latest ? latest->frequency : std::nullopt;
    const auto transmitting = latest ? latest->transmitting : std::nullopt;
    if (frequency != frequency_) {
        willChangeValueForKey(kBNPropertyFrequency);
        frequency_ = frequency;
        didChangeValueForKey(kBNPropertyFrequency);
    }
    if (transmitting != transmitting_) {
        willChangeValueForKey(kBNPropertyTransmitting);
        transmitting_ = transmitting;
        didChangeValueForKey(kBNPropertyTransmitting);
    }
}

bool BNWsjtxListener::sendHalt(Instance& instance, bool autoOnly) {
    // The time is noted whether or not the send succeeds, so failed attempts are held to the same
    // interval. Any halt still owed is covered by this one and cleared.
    instance.haltSeconds = now();
    instance.haltOwed = Instance::HaltOwed::none;
    // Written in the schema the instance itself last used.
    const std::string datagram = BNWsjtxMessage::haltTxDatagram(instance.id, autoOnly, instance.schema);
    if (::sendto(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&instance.from), instance.fromLength) ==
        static_cast<ssize_t>(datagram.size())) {
        BNLog(0, "-[BNWsjtxListener haltTransmission]", "asked WSJT-X %@ at %@ to halt its transmission\n",
              platform::quotedForLine(instance.id), addressText(instance.from));
        return true;
    }
    BNLog(0, "-[BNWsjtxListener haltTransmission]", "cannot ask WSJT-X %@ at %@ to halt: %@\n",
          platform::quotedForLine(instance.id), addressText(instance.from), std::string(std::strerror(errno)));
    return false;
}

void BNWsjtxListener::scheduleOwedHalts() {
    // One timer covers all instances owed a halt, and it runs a full interval from the first
    // request that needed it.
    if (owedHalts_.isPending()) return;
    owedHalts_ = platform::RunLoop::main().performAfterDelay(kShortestHaltIntervalSeconds, [this] { sendOwedHalts(); });
}

void BNWsjtxListener::sendOwedHalts() {
    const double at = now();
    for (Instance& instance : instances_) {
        if (instance.haltOwed == Instance::HaltOwed::none) continue;
        // The timer may have been set for an earlier request. With a halt sent at 11.1 s, another
        // asked at 11.2 s and the timer due at 11.4 s, only 0.3 s have passed, so it is put off to
        // 12.4 s.
        if (instance.haltSeconds && at - *instance.haltSeconds < kShortestHaltIntervalSeconds) {
            scheduleOwedHalts();
            continue;
        }
        sendHalt(instance, instance.haltOwed == Instance::HaltOwed::autoOnly);
    }
}

// A flapping status (or one spoofed) never floods an instance with halts:
// one asked within the last second is asked again once the second is over.
std::size_t BNWsjtxListener::haltTransmission(bool autoOnly) {
    std::size_t sent = 0;
    const double at = now();
    for (Instance& instance : instances_) {
        if (instance.haltSeconds && at - *instance.haltSeconds < kShortestHaltIntervalSeconds) {
            // Only the latest request is remembered: several within the interval become one halt,
            // of the kind asked for last. It counts as asked in the result, though it is sent
            // later.
            instance.haltOwed = autoOnly ? Instance::HaltOwed::autoOnly : Instance::HaltOwed::now;
            scheduleOwedHalts();
            ++sent;
            continue;
        }
        if (sendHalt(instance, autoOnly)) ++sent;
    }
    if (instances_.empty()) {
        BNLog(0, "-[BNWsjtxListener haltTransmission]", "cannot ask WSJT-X to halt: none heard at %@\n", where_.text());
    }
    return sent;
}
