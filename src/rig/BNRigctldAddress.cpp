#include "rig/BNRigctldAddress.h"

#include <algorithm>
#include <charconv>

#include "platform/Utf8.h"

namespace {

std::optional<int> portNumber(const std::string& text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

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
    BNRigctldAddress address;
    std::string host = text;
    std::optional<std::string> port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':')) {
            error = "an IPv6 address in brackets is [ADDRESS] or [ADDRESS]:PORT, not '" + shown(text) + "'";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) port = text.substr(close + 2);
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        const auto colon = text.find(':');
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (!host.empty()) address.host = host;
    if (port) {
        const auto number = portNumber(*port);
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

std::string BNRigctldAddress::text() const {
    const bool isIpv6 = host.find(':') != std::string::npos;
    return (isIpv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
