// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/BNWsjtxAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <utility>

#include "platform/HostAndPort.h"
#include "platform/Utf8.h"

// Turns text into a WSJT-X address and tells whether that address is a multicast group. The
// numeric parser does the reading, and its result is copied into the base part of `where`.
std::optional<BNWsjtxAddress> BNWsjtxAddress::parse(const std::string& text, std::string& error) {
    BNWsjtxAddress where;
    const auto parsed = NumericSocketAddress::parse(text, where, "[ff02::1]:2237",
                                                    "127.0.0.1, a multicast group such as 239.255.0.1, [::1]", error);
    if (!parsed) return std::nullopt;
    static_cast<NumericSocketAddress&>(where) = *parsed;
    return where;
}

bool BNWsjtxAddress::isMulticast() const {
    if (ipv6) {
        in6_addr bytes{};
        return ::inet_pton(AF_INET6, address.c_str(), &bytes) == 1 && bytes.s6_addr[0] == 0xff;
    }
    in_addr bytes{};
    return ::inet_pton(AF_INET, address.c_str(), &bytes) == 1 && IN_MULTICAST(ntohl(bytes.s_addr));
}

