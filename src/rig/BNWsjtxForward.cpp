// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/BNWsjtxForward.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/BNLog.h"
#include "rig/BNWsjtxMessage.h"

// Passes logged QSOs to another program as single UDP datagrams. Opening only makes a non-blocking
// socket of the address's family; the object then owns the descriptor until it is destroyed. The
// socket is never connected, so each send names its destination itself.
std::unique_ptr<BNWsjtxForward> BNWsjtxForward::open(const BNWsjtxAddress& to, std::string& error) {
    sockaddr_storage storage{};
    to.fill(storage);
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "cannot forward QSOs to " + to.text() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<BNWsjtxForward>(new BNWsjtxForward(to, fd));
}

BNWsjtxForward::~BNWsjtxForward() { ::close(fd_); }

bool BNWsjtxForward::send(const std::string& id, const std::string& adifFile) {
    sockaddr_storage storage{};
    const socklen_t length = to_.fill(storage);
    const std::string datagram = BNWsjtxMessage::loggedAdifDatagram(id, adifFile, BNWsjtxMessage::kNewestSchema);
    // Only a datagram taken whole counts as sent. A full socket buffer fails here at once instead
    // of waiting, and is counted like other failures.
    if (::sendto(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&storage), length) == static_cast<ssize_t>(datagram.size())) {
        return true;
    }
    if (failures_++ == 0) {
        BNLog(0, "-[BNWsjtxForward send]", "cannot forward a QSO to %@: %@; further failures are counted, not said\n",
              to_.text(), std::string(std::strerror(errno)));
    }
    return false;
}
