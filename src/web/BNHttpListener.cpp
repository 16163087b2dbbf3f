// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNHttpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Opens a listening TCP socket and holds its descriptor until someone takes it. open() creates the
// socket, sets its options, binds it through this function and starts listening, and a failure on
// the way closes the socket and returns the reason as text. The address family here must match the
// one the socket was made with.
int bindTo(int fd, const BNHttpListen& listen) {
    if (listen.ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(listen.port));
        ::inet_pton(AF_INET6, listen.address.c_str(), &address.sin6_addr);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(listen.port));
    ::inet_pton(AF_INET, listen.address.c_str(), &address.sin_addr);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

}  // namespace

std::shared_ptr<BNHttpListener> BNHttpListener::open(const BNHttpListen& listen, std::string& error) {
    const std::string where = "cannot listen on " + listen.authority() + ": ";
    const int fd = ::socket(listen.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = where + std::strerror(errno);
        return nullptr;
    }
    const int on = 1;
    // A restart finds the port free though the last run's connections linger.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps [::] to IPv6 alone, so it does not also claim the port for IPv4.
    if (listen.ipv6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bindTo(fd, listen) != 0 || ::listen(fd, 64) != 0) {
        // Saved at once, because building the message and closing the socket may change errno.
        const int number = errno;
        error = where + std::strerror(number);
        if (number == EADDRINUSE) error += " (another program, or another brintle-control, has that port)";
        if (number == EADDRNOTAVAIL) error += " (this computer has no such address)";
        if (number == EACCES) error += " (ports below 1024 need the administrator)";
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<BNHttpListener>(new BNHttpListener(listen, fd));
}

BNHttpListener::~BNHttpListener() {
    // Negative once take() has handed the descriptor over; closing it is then the taker's job.
    if (fd_ >= 0) ::close(fd_);
}

int BNHttpListener::take() {
    // A second call returns -1.
    const int fd = fd_;
    fd_ = -1;
    return fd;
}
