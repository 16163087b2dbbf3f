// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// Where the web server listens: "[ADDR:]PORT". The address is numeric (no
// name lookup at start) and defaults to 127.0.0.1, so nothing is exposed
// unless the user names another address; an IPv6 address is written in
// brackets ("[::1]:8080").
struct BNHttpListen {
    std::string address = "127.0.0.1";
    int port = 0;
    bool ipv6 = false;

    // None, with `error` set to what is wrong, when the text is no such address.
    static std::optional<BNHttpListen> parse(const std::string& text, std::string& error);
    // As a URL's authority: "127.0.0.1:8080", "[::1]:8080".
    std::string authority() const;
};
