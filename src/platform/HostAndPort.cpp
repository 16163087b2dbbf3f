// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HostAndPort.h"

#include <algorithm>
#include <charconv>

namespace platform {

// Splits address text by its brackets and colon count, and separately checks port numbers and
// joins host and port again. Malformed brackets are reported through shape, with host and port
// left empty.
HostAndPort HostAndPort::split(const std::string& text) {
    HostAndPort parts;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            parts.shape = Shape::unclosedBracket;
            return parts;
        }
        if (close + 1 < text.size() && text[close + 1] != ':') {
            parts.shape = Shape::textAfterBracket;
            return parts;
        }
        parts.shape = Shape::bracketed;
        parts.host = text.substr(1, close - 1);
        // For "[::1]:80", close is 4, so the host is the 3 characters from 1 and the port starts
        // at 6. "[::1]:" gives a port that is present but empty.
        if (close + 1 < text.size()) parts.port = text.substr(close + 2);
        return parts;
    }
    switch (std::count(text.begin(), text.end(), ':')) {
    case 0:
        parts.host = text;
        break;
    // ":80" gives an empty host and port "80".
    case 1: {
        const auto colon = text.find(':');
        parts.host = text.substr(0, colon);
        parts.port = text.substr(colon + 1);
        break;
    }
    default:
        parts.shape = Shape::bareIpv6;
        parts.host = text;
    }
    return parts;
}

std::optional<int> HostAndPort::portNumber(const std::string& text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first non-digit, so "80x" fails the end check. It does accept a
    // minus sign, which the range check then refuses.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::string HostAndPort::authority(const std::string& host, int port) {
    // The host must come without brackets, as split() returns it: "::1" and 80 give "[::1]:80",
    // but "[::1]" would be bracketed twice.
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string text = ipv6 ? "[" : "";
    text += host;
    if (ipv6) text += "]";
    text += ":";
    text += std::to_string(port);
    return text;
}

}  // namespace platform
