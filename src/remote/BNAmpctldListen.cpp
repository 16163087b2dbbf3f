#include "remote/BNAmpctldListen.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <utility>

#include "platform/HostAndPort.h"
#include "platform/Utf8.h"

std::optional<BNAmpctldListen> BNAmpctldListen::parse(const std::string& text, std::string& error) {
    using platform::HostAndPort;
    BNAmpctldListen where;
    if (text.empty()) return where;
    const std::string shown = platform::quotedForLine(text);
    HostAndPort parts = HostAndPort::split(text);
    switch (parts.shape) {
    case HostAndPort::Shape::unclosedBracket:
    case HostAndPort::Shape::textAfterBracket:
    case HostAndPort::Shape::bareIpv6:
        error = "takes [ADDR:]PORT with an IPv6 address in brackets, as in [::1]:4531, not " + shown;
        return std::nullopt;
    case HostAndPort::Shape::bracketed:
        where.ipv6 = true;
        break;
    case HostAndPort::Shape::plain:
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
        error = "takes a numeric address (127.0.0.1, 0.0.0.0, [::1]), not " + shown;
        return std::nullopt;
    }
    return where;
}

std::string BNAmpctldListen::text() const { return platform::HostAndPort::authority(address, port); }
