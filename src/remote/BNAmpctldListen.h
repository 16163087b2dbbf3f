// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/NumericSocketAddress.h"

// Where the amplifier control server listens: "[ADDR:]PORT", 127.0.0.1:4531
// by default (ampctld's own port), a numeric address only, an IPv6 address
// in brackets ("[::1]:4531").
struct BNAmpctldListen : platform::NumericSocketAddress {
    static constexpr const char* kDefaultAddress = "127.0.0.1";
    static constexpr int kDefaultPort = 4531;

    BNAmpctldListen(std::string host = kDefaultAddress, int number = kDefaultPort, bool isIpv6 = false)
        : NumericSocketAddress{std::move(host), number, isIpv6} {}

    // None, with `error` set, for text that names no address to listen on; "" is the default.
    static std::optional<BNAmpctldListen> parse(const std::string& text, std::string& error);
};
