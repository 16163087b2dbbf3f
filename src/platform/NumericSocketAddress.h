// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>

namespace platform {

// Where a server of ours listens, as users write it: "[ADDR:]PORT", a lone
// number being the port, a numeric address only (nothing is looked up at
// start), an IPv6 address in brackets.
struct NumericSocketAddress {
    std::string address;
    int port = 0;
    bool ipv6 = false;

    // None, with `error` set, for text that names no address; "" is `defaults`.
    // `ipv6Example` and `addressExamples` end the messages.
    static std::optional<NumericSocketAddress> parse(const std::string& text, const NumericSocketAddress& defaults,
                                                     const std::string& ipv6Example,
                                                     const std::string& addressExamples, std::string& error);
    // "127.0.0.1:4531", "[::1]:4531"
    std::string text() const;
    // The address for bind(), and its length.
    socklen_t fill(sockaddr_storage& storage) const;
};

}  // namespace platform
