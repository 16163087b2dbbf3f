#pragma once

#include <optional>
#include <string>

// Where the amplifier control server listens: "[ADDR:]PORT", 127.0.0.1:4531
// by default (ampctld's own port), a numeric address only, an IPv6 address
// in brackets ("[::1]:4531").
struct BNAmpctldListen {
    static constexpr const char* kDefaultAddress = "127.0.0.1";
    static constexpr int kDefaultPort = 4531;

    std::string address = kDefaultAddress;
    int port = kDefaultPort;
    bool ipv6 = false;

    // None, with `error` set, for text that names no address to listen on; "" is the default.
    static std::optional<BNAmpctldListen> parse(const std::string& text, std::string& error);
    std::string text() const;
};
