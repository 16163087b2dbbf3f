// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNAllowedHosts.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

// Decides whether a Host header names this machine. The constructor builds the name list once, and
// allows() strips brackets or a port, accepts numeric addresses outright and looks up the rest.
// Both sides pass through this function, so case and one trailing dot make no difference.
std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!result.empty() && result.back() == '.') result.pop_back();
    return result;
}

bool isPort(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool isAddress(int family, std::string_view text) {
    unsigned char address[16];
    return ::inet_pton(family, std::string(text).c_str(), address) == 1;
}

}  // namespace

BNAllowedHosts::BNAllowedHosts(std::vector<std::string> added, std::string machineName) {
    names_.push_back("localhost");
    if (!machineName.empty()) {
        names_.push_back(lowered(machineName));
        names_.push_back(lowered(machineName) + ".local");
    }
    for (const auto& name : added) names_.push_back(lowered(name));
}

std::string BNAllowedHosts::ownHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, since a name cut short may come without a
    // terminator.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

bool BNAllowedHosts::allows(std::string_view host) const {
    if (host.empty()) return true;
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        const auto rest = host.substr(close + 1);
        // For "[::1]:8080" the bracket closes at 4, leaving "::1" as the address and ":8080" as
        // the rest; anything else after the bracket is refused.
        return isAddress(AF_INET6, host.substr(1, close - 1)) && (rest.empty() || (rest[0] == ':' && isPort(rest.substr(1))));
    }
    auto name = host;
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1))) return false;
        name = host.substr(0, colon);
    }
    if (isAddress(AF_INET, name)) return true;
    const std::string wanted = lowered(name);
    // An empty name, as in ":80", is refused even if an empty string was among the added names.
    return !wanted.empty() && std::find(names_.begin(), names_.end(), wanted) != names_.end();
}
