// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/BNRigctldAddress.h"

#include <algorithm>

#include "platform/HostAndPort.h"
#include "platform/Utf8.h"

namespace {

// Refuses spaces, control characters and '/'. Without the cast to unsigned, the bytes of a
// non-ASCII name could be negative where char is signed, and would count as less than a space.
bool isUsableHost(const std::string& host) {
    return platform::isValidUtf8(host) &&
           std::none_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '/'; });
}

}  // namespace

std::optional<BNRigctldAddress> BNRigctldAddress::parse(const std::string& text, std::string& error) {
    using platform::HostAndPort;
    BNRigctldAddress address;
    const HostAndPort parts = HostAndPort::split(text);
    // Only broken brackets are refused by shape; a bare IPv6 address passes and keeps the default
    // port.
    if (parts.shape == HostAndPort::Shape::unclosedBracket || parts.shape == HostAndPort::Shape::textAfterBracket) {
        error = "an IPv6 address in brackets is [ADDRESS] or [ADDRESS]:PORT, not " + platform::quotedForLine(text);
        return std::nullopt;
    }
    const std::string& host = parts.host;
    const std::optional<std::string>& port = parts.port;
    // What the text leaves out keeps its default: ":4533" means localhost:4533, and a host alone
    // gets port 4532.
    if (!host.empty()) address.host = host;
    if (port) {
        const auto number = HostAndPort::portNumber(*port);
        if (!number) {
            error = "the port is a number from 1 to 65535, not " + platform::quotedForLine(*port);
            return std::nullopt;
        }
        address.port = *number;
    }
    if (!isUsableHost(address.host)) {
        error = platform::quotedForLine(address.host) + " is not a host name or address";
        return std::nullopt;
    }
    return address;
}

std::string BNRigctldAddress::text() const { return platform::HostAndPort::authority(host, port); }
