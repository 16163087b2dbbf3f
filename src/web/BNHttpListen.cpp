// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNHttpListen.h"

#include <arpa/inet.h>

#include <utility>

#include "platform/HostAndPort.h"
#include "platform/Utf8.h"

// Reads the listen setting in three steps: the shape of the text decides the address family and
// which part is the port, then the port's range is checked, then the address. The first step that
// fails sets the error, quoting the text given, and returns nothing.
std::optional<BNHttpListen> BNHttpListen::parse(const std::string& text, std::string& error) {
    const std::string shown = platform::quotedForLine(text);
    using platform::HostAndPort;
    BNHttpListen listen;
    HostAndPort parts = HostAndPort::split(text);
    switch (parts.shape) {
    case HostAndPort::Shape::unclosedBracket:
    case HostAndPort::Shape::textAfterBracket:
        error = "takes [ADDR]:PORT for an IPv6 address, as in [::1]:8080, not " + shown;
        return std::nullopt;
    case HostAndPort::Shape::bareIpv6:
        error = "takes an IPv6 address in brackets, as in [::1]:8080, not " + shown;
        return std::nullopt;
    case HostAndPort::Shape::bracketed:
        if (!parts.port) {
            error = "takes [ADDR]:PORT for an IPv6 address, as in [::1]:8080, not " + shown;
            return std::nullopt;
        }
        listen.ipv6 = true;
        break;
    case HostAndPort::Shape::plain:
        // A lone number is the port: the address has a default, the port none.
        if (!parts.port) parts.port = std::exchange(parts.host, listen.address);
        break;
    }
    listen.address = parts.host;
    // The port is present here: the bracketed case returned without one, and the plain case filled
    // it in.
    const auto number = HostAndPort::portNumber(*parts.port);
    if (!number) {
        error = "takes [ADDR:]PORT with a port from 1 to 65535, not " + shown;
        return std::nullopt;
    }
    listen.port = *number;
    unsigned char bytes[16];
    // The bytes are discarded; the conversion only proves the text is a numeric address of the
    // chosen family.
    if (::inet_pton(listen.ipv6 ? AF_INET6 : AF_INET, listen.address.c_str(), bytes) != 1) {
        error = "takes a numeric address (127.0.0.1, 0.0.0.0, [::1], [::]), not " + shown;
        return std::nullopt;
    }
    return listen;
}

std::string BNHttpListen::authority() const { return platform::HostAndPort::authority(address, port); }
