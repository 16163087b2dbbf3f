// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNWebSettingsFrom.h"

#include <algorithm>
#include <cstdlib>

#include "names/BNNames.h"
#include "platform/PrivateFile.h"
#include "platform/Utf8.h"
#include "web/BNHttpServer.h"

namespace {

// None can mean no token or a failure, and `error` tells the two apart. It must be empty on entry,
// since any text left in it counts as a failure at the end.
std::optional<std::string> token(const BNLaunchOptions& options, std::string& error) {
    std::optional<std::string> token;
    if (options.httpTokenFile) {
        const std::string what = "the HTTP token file " + platform::validUtf8(*options.httpTokenFile);
        token = platform::readPrivateFirstLine(*options.httpTokenFile, what, error);
        if (token && token->empty()) error = what + " holds no token on its first line";
    } else if (const char* given = std::getenv("BRINTLE_HTTP_TOKEN")) {
        token = given;
        // A variable that is set but empty is refused, not taken as a wish for no token.
        if (token->empty()) error = "BRINTLE_HTTP_TOKEN is empty: unset it, or give it a token";
    }
    return error.empty() ? token : std::nullopt;
}

// A list of names; anything else is said, so a typing slip does not lock out the phone.
std::vector<std::string> allowedHosts(const platform::UserDefaults& defaults, std::string& error) {
    std::vector<std::string> names;
    const auto value = defaults.objectForKey(kBNSettingHttpAllowedHosts);
    if (!value) return names;
    // An empty list passes, as all_of holds for no elements, and gives no names.
    const bool isListOfNames =
        value->is_array() && std::all_of(value->begin(), value->end(), [](const auto& name) { return name.is_string(); });
    if (!isListOfNames) {
        error = "the setting httpAllowedHosts must be a list of host names, such as [\"shack.example.org\"]";
        return names;
    }
    for (const auto& name : *value) names.push_back(name.template get<std::string>());
    return names;
}

}  // namespace

std::optional<BNWebSettings> BNWebSettingsFrom(const BNLaunchOptions& options, const platform::UserDefaults& defaults,
                                               std::string& error, int& exitStatus) {
    // An option that is given wins even when empty, which leaves the web server off for this run.
    const auto text = options.httpListen ? options.httpListen : defaults.stringForKey(kBNSettingHttpListen);
    if (!text || text->empty()) return std::nullopt;
    // Set ahead for every refusal below; only a listener that cannot be opened changes it to 2.
    // When the server is not wanted it is left untouched.
    exitStatus = 1;
    const auto listen = BNHttpListen::parse(*text, error);
    if (!listen) {
        error = "the setting httpListen " + error;
        return std::nullopt;
    }
    BNWebSettings settings{.token = token(options, error)};
    // Skipped after a token failure, so that the first error is the one reported. canStart() below
    // is likewise asked only while `error` is empty.
    if (error.empty()) settings.allowedHosts = allowedHosts(defaults, error);
    if (!error.empty() || !BNHttpServer::canStart(error)) return std::nullopt;
    // The socket is opened last, so a configuration refused above never takes the address.
    settings.listener = BNHttpListener::open(*listen, error);
    if (!settings.listener) {
        exitStatus = 2;
        return std::nullopt;
    }
    return settings;
}
