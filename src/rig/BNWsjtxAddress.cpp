#include "rig/BNWsjtxAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <utility>

#include "platform/HostAndPort.h"
#include "platform/Utf8.h"

std::optional<BNWsjtxAddress> BNWsjtxAddress::parse(const std::string& text, std::string& error) {
    using platform::HostAndPort;
    BNWsjtxAddress where;
    if (text.empty()) return where;
    const std::string shown = platform::quotedForLine(text);
    HostAndPort parts = HostAndPort::split(text);
    switch (parts.shape) {
    case HostAndPort::Shape::unclosedBracket:
    case HostAndPort::Shape::textAfterBracket:
    case HostAndPort::Shape::bareIpv6:
        error = "takes [ADDR:]PORT with an IPv6 address in brackets, as in [ff02::1]:2237, not " + shown;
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
    if (parts.port) {
        const auto number = HostAndPort::portNumber(*parts.port);
        if (!number) {
            error = "takes [ADDR:]PORT with a port from 1 to 65535, not " + shown;
            return std::nullopt;
        }
        where.port = *number;
    }
    unsigned char bytes[sizeof(in6_addr)];
    if (::inet_pton(where.ipv6 ? AF_INET6 : AF_INET, where.address.c_str(), bytes) != 1) {
        error = "takes a numeric address (127.0.0.1, a multicast group such as 239.255.0.1, [::1]), not " + shown;
        return std::nullopt;
    }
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

std::string BNWsjtxAddress::text() const { return platform::HostAndPort::authority(address, port); }
