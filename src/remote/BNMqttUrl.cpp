#include "remote/BNMqttUrl.h"

#include <charconv>

std::optional<BNMqttUrl> BNMqttUrl::parse(const std::string& text, std::string& error) {
    BNMqttUrl url;
    std::string rest;
    if (text.starts_with("mqtt://")) {
        rest = text.substr(7);
    } else if (text.starts_with("mqtts://")) {
        url.tls = true;
        url.port = 8883;
        rest = text.substr(8);
    } else {
        error = "'" + text + "' is not an MQTT address: mqtt://[user@]host[:port][/prefix] or mqtts://...";
        return std::nullopt;
    }
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        url.prefix = rest.substr(slash + 1);
        while (!url.prefix.empty() && url.prefix.back() == '/') url.prefix.pop_back();
        rest.resize(slash);
        if (url.prefix.empty()) url.prefix = "brintle";
    }
    if (url.prefix.find_first_of("#+") != std::string::npos) {
        error = "the topic prefix '" + url.prefix + "' may not hold '#' or '+'";
        return std::nullopt;
    }
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        url.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (url.user.find(':') != std::string::npos) {
            error = "a password does not belong in the address (it would show in ps): use --mqtt-password-file";
            return std::nullopt;
        }
    }
    if (const auto colon = rest.rfind(':'); colon != std::string::npos && rest.find(']') == std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        const auto parsed = std::from_chars(port.data(), port.data() + port.size(), url.port);
        if (parsed.ec != std::errc() || parsed.ptr != port.data() + port.size() || url.port < 1 || url.port > 65535) {
            error = "'" + port + "' is not a port number";
            return std::nullopt;
        }
        rest.resize(colon);
    }
    url.host = rest;
    if (url.host.empty()) {
        error = "the MQTT address names no host";
        return std::nullopt;
    }
    return url;
}
