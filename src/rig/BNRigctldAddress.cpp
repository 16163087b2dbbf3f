#include "rig/BNRigctldAddress.h"

#include <algorithm>

#include "platform/HostAndPort.h"
#include "platform/Utf8.h"

namespace {

// As the user typed it, on one line.
std::string shown(const std::string& text) {
    std::string line = platform::validUtf8(text);
    std::replace_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; }, '?');
    return line;
}

bool isUsableHost(const std::string& host) {
    return platform::isValidUtf8(host) &&
           std::none_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '/'; });
}

}  // namespace

std::optional<BNRigctldAddress> BNRigctldAddress::parse(const std::string& text, std::string& error) {
    using platform::HostAndPort;
    BNRigctldAddress address;
    const HostAndPort parts = HostAndPort::split(text);
    if (parts.shape == HostAndPort::Shape::unclosedBracket || parts.shape == HostAndPort::Shape::textAfterBracket) {
        error = "an IPv6 address in brackets is [ADDRESS] or [ADDRESS]:PORT, not '" + shown(text) + "'";
        return std::nullopt;
    }
    const std::string& host = parts.host;
    const std::optional<std::string>& port = parts.port;
    if (!host.empty()) address.host = host;
    if (port) {
        const auto number = HostAndPort::portNumber(*port);
        if (!number) {
            error = "the port is a number from 1 to 65535, not '" + shown(*port) + "'";
            return std::nullopt;
        }
        address.port = *number;
    }
    if (!isUsableHost(address.host)) {
        // Put after the name: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + string.
        error = shown(address.host);
        error.insert(0, 1, '\'');
        error += "' is not a host name or address";
        return std::nullopt;
    }
    return address;
}

std::string BNRigctldAddress::text() const { return platform::HostAndPort::authority(host, port); }
