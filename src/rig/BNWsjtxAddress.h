#pragma once

#include <optional>
#include <string>

// Where WSJT-X's UDP messages are listened for: "[ADDR:]PORT", 127.0.0.1:2237
// by default (WSJT-X's own default), a numeric address only (no name lookup
// at start), an IPv6 address in brackets. A multicast group (224.0.0.0/4,
// ff00::/8) is joined, so that several programs hear the same WSJT-X.
struct BNWsjtxAddress {
    static constexpr const char* kDefaultAddress = "127.0.0.1";
    static constexpr int kDefaultPort = 2237;

    std::string address = kDefaultAddress;
    int port = kDefaultPort;
    bool ipv6 = false;

    // None, with `error` set, for text that names no usable address; "" is the default.
    static std::optional<BNWsjtxAddress> parse(const std::string& text, std::string& error);
    bool isMulticast() const;
    // "127.0.0.1:2237", "[ff02::1]:2237"
    std::string text() const;
};
