// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

// Claims `port` for this process until it ends, through an abstract socket
// name (nothing on disk, released by the kernel when the process exits).
// False when another test process, or this one, holds it already.
inline bool claimPort(int port) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading NUL makes it abstract.
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "brintle-test-port-%d", port);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(length));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open: the claim lasts as long as the process
}

// Binds `fd` to a port of the kernel's choice on the loopback address; the port.
inline int bindToAnyLoopbackPort(int fd) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A TCP port on the loopback address that nothing listens on now, for a
// broker a test starts. Tests run in parallel processes: the kernel's pick
// alone could hand one port to two of them between the pick and the
// broker's bind, so each port is also claimed for the process that got it.
inline int freePort() {
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int port = bindToAnyLoopbackPort(fd);
        ::close(fd);
        if (claimPort(port)) return port;
    }
}
