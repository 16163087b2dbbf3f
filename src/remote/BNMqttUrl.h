// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// Where the remote station publishes: mqtt://[user@]host[:port][/prefix],
// or mqtts://... for TLS; an IPv6 address in brackets ([::1]). The password
// never comes from here.
struct BNMqttUrl {
    bool tls = false;
    std::string user;
    std::string host;  // without the brackets of an IPv6 address
    int port = 1883;
    std::string prefix = "brintle";

    // None, with `error` set, when `text` is not such a URL, or when its user
    // or prefix could not be used on a broker.
    static std::optional<BNMqttUrl> parse(const std::string& text, std::string& error);

    // "host:1883", "[::1]:1883": the broker as people write it.
    std::string hostAndPort() const;
};
