// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which names a request may give in its Host header. A page that another
// site's name has been pointed at (DNS rebinding) arrives under that name,
// so only the names this machine answers to are served: an IP address
// literal, "localhost", the machine's own host name (and NAME.local), and
// the names the operator adds (a proxy's, a DNS name of their own).
class BNAllowedHosts {
public:
    explicit BNAllowedHosts(std::vector<std::string> added, std::string machineName = ownHostName());

    // `host` as the header gives it, with or without a port; a request with
    // no Host header names nothing and is allowed (HTTP/1.0, no browser).
    bool allows(std::string_view host) const;

    static std::string ownHostName();

private:
    std::vector<std::string> names_;  // lower case, without a trailing dot
};
