// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/NumericSocketAddress.h"

// Where WSJT-X's UDP messages are listened for: "[ADDR:]PORT", 127.0.0.1:2237
// by default (WSJT-X's own default), a numeric address only (no name lookup
// at start), an IPv6 address in brackets. A multicast group (224.0.0.0/4,
// ff00::/8) is joined, so that several programs hear the same WSJT-X.
struct BNWsjtxAddress : platform::NumericSocketAddress {
    static constexpr const char* kDefaultAddress = "127.0.0.1";
    static constexpr int kDefaultPort = 2237;

    BNWsjtxAddress(std::string host = kDefaultAddress, int number = kDefaultPort, bool isIpv6 = false)
        : NumericSocketAddress{std::move(host), number, isIpv6} {}

    // None, with `error` set, for text that names no usable address; "" is the default.
    static std::optional<BNWsjtxAddress> parse(const std::string& text, std::string& error);
    bool isMulticast() const;
};
