#include "web/BNHttpListen.h"

#include <arpa/inet.h>

#include <charconv>

#include "platform/Utf8.h"

namespace {

std::optional<int> portNumber(const std::string& text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

}  // namespace

std::optional<BNHttpListen> BNHttpListen::parse(const std::string& text, std::string& error) {
    // Appended, not concatenated: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
    std::string shown = "'";
    shown += platform::validUtf8(text);
    shown += "'";
    BNHttpListen listen;
    std::string port = text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "takes [ADDR]:PORT for an IPv6 address, as in [::1]:8080, not " + shown;
            return std::nullopt;
        }
        listen.address = text.substr(1, close - 1);
        listen.ipv6 = true;
        port = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        if (text.find(':') != colon) {
            error = "takes an IPv6 address in brackets, as in [::1]:8080, not " + shown;
            return std::nullopt;
        }
        listen.address = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    const auto number = portNumber(port);
    if (!number) {
        error = "takes [ADDR:]PORT with a port from 1 to 65535, not " + shown;
        return std::nullopt;
    }
    listen.port = *number;
    unsigned char bytes[16];
    if (::inet_pton(listen.ipv6 ? AF_INET6 : AF_INET, listen.address.c_str(), bytes) != 1) {
        error = "takes a numeric address (127.0.0.1, 0.0.0.0, [::1], [::]), not " + shown;
        return std::nullopt;
    }
    return listen;
}

std::string BNHttpListen::authority() const {
    std::string text = ipv6 ? "[" : "";
    text += address;
    if (ipv6) text += "]";
    text += ":";
    text += std::to_string(port);
    return text;
}
