// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NumericSocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <utility>

#include "platform/HostAndPort.h"
#include "platform/Utf8.h"

namespace platform {

// Turns a listening address typed by a user into a numeric address and port, and turns that into
// the structure bind() takes. parse() starts from the caller's defaults, replaces the parts the
// text gives, and has inet_pton() prove the result before returning it. fill() converts the same
// text again without looking at the outcome, so it needs an address that parses in the family
// `ipv6` selects.
std::optional<NumericSocketAddress> NumericSocketAddress::parse(const std::string& text, const NumericSocketAddress& defaults,
                                                                const std::string& ipv6Example,
                                                                const std::string& addressExamples, std::string& error) {
    NumericSocketAddress where = defaults;
    // Empty text returns before any check, so the defaults must be valid by themselves.
    if (text.empty()) return where;
    const std::string shown = quotedForLine(text);
    HostAndPort parts = HostAndPort::split(text);
    switch (parts.shape) {
    case HostAndPort::Shape::unclosedBracket:
    case HostAndPort::Shape::textAfterBracket:
    case HostAndPort::Shape::bareIpv6:
        error = "takes [ADDR:]PORT with an IPv6 address in brackets, as in " + ipv6Example + ", not " + shown;
        return std::nullopt;
    case HostAndPort::Shape::bracketed:
        where.ipv6 = true;
        break;
    case HostAndPort::Shape::plain:
        // A lone number is the port.
        if (!parts.port) parts.port = std::exchange(parts.host, where.address);
        break;
    }
    where.address = parts.host;
    // Without a port in the text, as in "[::1]", the default port stays.
    if (parts.port) {
        const auto number = HostAndPort::portNumber(*parts.port);
        if (!number) {
            error = "takes [ADDR:]PORT with a port from 1 to 65535, not " + shown;
            return std::nullopt;
        }
        where.port = *number;
    }
    // Sized for IPv6, which also holds the shorter IPv4 form; the bytes are dropped, as only the
    // verdict counts.
    unsigned char bytes[sizeof(in6_addr)];
    if (::inet_pton(where.ipv6 ? AF_INET6 : AF_INET, where.address.c_str(), bytes) != 1) {
        error = "takes a numeric address (" + addressExamples + "), not " + shown;
        return std::nullopt;
    }
    return where;
}

std::string NumericSocketAddress::text() const { return HostAndPort::authority(address, port); }

socklen_t NumericSocketAddress::fill(sockaddr_storage& storage) const {
    // Clears the fields not set below, such as the IPv6 scope and flow label.
    storage = {};
    if (ipv6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr);
        return sizeof v6;
    }
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &v4.sin_addr);
    return sizeof v4;
}

}  // namespace platform
