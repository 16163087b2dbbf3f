// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace platform {

// A network peer's address as users write it: "host", "host:port",
// "[IPv6]", "[IPv6]:port", or a bare IPv6 address (two colons or more, no
// brackets, no port). Split only: what may be left out, and how a fault is
// worded, is each caller's.
struct HostAndPort {
    enum class Shape {
        plain,             // host, host:port (or only a port, for a caller that reads it so)
        bracketed,         // [IPv6], [IPv6]:port
        bareIpv6,          // ::1, fe80::1 - the whole text is the host
        unclosedBracket,   // "[::1"
        textAfterBracket,  // "[::1]x"
    };

    Shape shape = Shape::plain;
    std::string host;                 // without brackets; may be empty
    std::optional<std::string> port;  // the text after the colon, unchecked

    static HostAndPort split(const std::string& text);
    // 1 to 65535 in decimal digits and nothing else.
    static std::optional<int> portNumber(const std::string& text);
    // "host:port", the host in brackets when it is an IPv6 address.
    static std::string authority(const std::string& host, int port);
};

}  // namespace platform
