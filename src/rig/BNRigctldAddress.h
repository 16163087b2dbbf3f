// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// Where rigctld listens: "[HOST][:PORT]", localhost:4532 by default, an
// IPv6 address in brackets ("[::1]:4532") or bare without a port ("::1").
struct BNRigctldAddress {
    static constexpr const char* kDefaultHost = "localhost";
    static constexpr int kDefaultPort = 4532;

    std::string host = kDefaultHost;
    int port = kDefaultPort;

    // None, with `error` set, for text that names no usable address.
    static std::optional<BNRigctldAddress> parse(const std::string& text, std::string& error);
    // "localhost:4532", "[::1]:4532"
    std::string text() const;
};
