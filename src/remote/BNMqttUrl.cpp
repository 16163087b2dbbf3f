// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/BNMqttUrl.h"

#include <mosquitto.h>

#include "platform/HostAndPort.h"
#include "platform/Utf8.h"

namespace {

constexpr const char* kForm = "mqtt://[user@]host[:port][/prefix] or mqtts://...";

// libmosquitto's own rules, so that nothing it would refuse later gets this far.
std::optional<std::string> prefixProblem(const std::string& prefix) {
    // '#' and '+' are the wildcards of MQTT subscriptions. They are caught first to get a message
    // of their own, because the topic check below fails on them too and its failure is reported as
    // a matter of length.
    if (prefix.find_first_of("#+") != std::string::npos) return "the topic prefix '" + prefix + "' may not hold '#' or '+'";
    if (mosquitto_validate_utf8(prefix.data(), static_cast<int>(prefix.size())) != MOSQ_ERR_SUCCESS) {
        return "the topic prefix holds a control character (a tab, a line break...), which MQTT does not allow in a topic";
    }
    if (mosquitto_pub_topic_check2(prefix.data(), prefix.size()) != MOSQ_ERR_SUCCESS) {
        return "the topic prefix is longer than an MQTT topic may be (65,535 bytes)";
    }
    return std::nullopt;
}

// host[:port], or [IPv6 address][:port].
bool readHostAndPort(const std::string& rest, BNMqttUrl& url, std::string& error) {
    using platform::HostAndPort;
    const HostAndPort parts = HostAndPort::split(rest);
    switch (parts.shape) {
    case HostAndPort::Shape::unclosedBracket:
        error = "'" + rest + "' misses the closing ']' of its IPv6 address";
        return false;
    case HostAndPort::Shape::textAfterBracket:
        // Built by appending: GCC 12 at -O3 warns falsely about "literal" + substr(...).
        error = std::string("'").append(rest, rest.find(']') + 1).append("' after the IPv6 address is not ':' and a port number");
        return false;
    case HostAndPort::Shape::bareIpv6:
        error = "an IPv6 address goes in brackets: mqtt://[" + rest + "]:1883";
        return false;
    case HostAndPort::Shape::plain:
    case HostAndPort::Shape::bracketed:
        break;
    }
    // Without a port, url.port keeps what parse chose for the scheme. For "[::1]:1884" the host
    // becomes "::1" and the port 1884.
    if (parts.port) {
        const auto port = HostAndPort::portNumber(*parts.port);
        if (!port) {
            error = "'" + *parts.port + "' is not a port number";
            return false;
        }
        url.port = *port;
    }
    url.host = parts.host;
    if (url.host.empty()) {
        error = "the MQTT address names no host";
        return false;
    }
    return true;
}

}  // namespace

std::optional<BNMqttUrl> BNMqttUrl::parse(const std::string& text, std::string& error) {
    // Checked before anything else, since the messages further down quote parts of the text.
    if (!platform::isValidUtf8(text)) {
        // Begun as a string: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + string.
        error = std::string(1, '\'').append(platform::validUtf8(text)) + "' is not valid UTF-8 text";
        return std::nullopt;
    }
    BNMqttUrl url;
    std::string rest;
    if (text.starts_with("mqtt://")) {
        rest = text.substr(7);
    } else if (text.starts_with("mqtts://")) {
        url.tls = true;
        url.port = 8883;
        rest = text.substr(8);
    } else {
        error = "'" + text + "' is not an MQTT address: " + kForm;
        return std::nullopt;
    }
    // The first slash ends the host part, and this cut comes before the search for '@', so an '@'
    // in the prefix is not taken for the end of a user name. Slashes at the end are dropped:
    // "/a//" gives "a", and "/" alone gives the default prefix again.
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        url.prefix = rest.substr(slash + 1);
        while (!url.prefix.empty() && url.prefix.back() == '/') url.prefix.pop_back();
        rest.resize(slash);
        if (url.prefix.empty()) url.prefix = "brintle";
    }
    if (const auto problem = prefixProblem(url.prefix)) {
        error = *problem;
        return std::nullopt;
    }
    // The last '@' separates the user, so a user name may hold one itself: "me@home@broker" is
    // user "me@home" at host "broker".
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        url.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (url.user.find(':') != std::string::npos) {
            error = "a password does not belong in the address (it would show in ps): use --mqtt-password-file";
            return std::nullopt;
        }
        // The text is known to be UTF-8 by now, but libmosquitto also refuses control characters,
        // which are valid UTF-8.
        if (mosquitto_validate_utf8(url.user.data(), static_cast<int>(url.user.size())) != MOSQ_ERR_SUCCESS) {
            error = "the user name holds a control character (a tab, a line break...), which MQTT does not allow";
            return std::nullopt;
        }
    }
    if (!readHostAndPort(rest, url, error)) return std::nullopt;
    return url;
}

std::string BNMqttUrl::hostAndPort() const { return platform::HostAndPort::authority(host, port); }
