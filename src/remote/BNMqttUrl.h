#pragma once

#include <optional>
#include <string>

// Where the remote station publishes: mqtt://[user@]host[:port][/prefix],
// or mqtts://... for TLS. The password never comes from here.
struct BNMqttUrl {
    bool tls = false;
    std::string user;
    std::string host;
    int port = 1883;
    std::string prefix = "brintle";

    // None, with `error` set, when `text` is not such a URL.
    static std::optional<BNMqttUrl> parse(const std::string& text, std::string& error);
};
