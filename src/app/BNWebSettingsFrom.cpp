#include "app/BNWebSettingsFrom.h"

#include <cstdlib>

#include "names/BNNames.h"
#include "platform/PrivateFile.h"
#include "platform/Utf8.h"
#include "web/BNHttpServer.h"

namespace {

std::optional<std::string> token(const BNLaunchOptions& options, std::string& error) {
    std::optional<std::string> token;
    if (options.httpTokenFile) {
        const std::string what = "the HTTP token file " + platform::validUtf8(*options.httpTokenFile);
        token = platform::readPrivateFirstLine(*options.httpTokenFile, what, error);
        if (token && token->empty()) error = what + " holds no token on its first line";
    } else if (const char* given = std::getenv("BRINTLE_HTTP_TOKEN")) {
        token = given;
        if (token->empty()) error = "BRINTLE_HTTP_TOKEN is empty: unset it, or give it a token";
    }
    return error.empty() ? token : std::nullopt;
}

}  // namespace

std::optional<BNWebSettings> BNWebSettingsFrom(const BNLaunchOptions& options, const platform::UserDefaults& defaults,
                                               std::string& error, int& exitStatus) {
    const auto text = options.httpListen ? options.httpListen : defaults.stringForKey(kBNSettingHttpListen);
    if (!text || text->empty()) return std::nullopt;
    exitStatus = 1;
    const auto listen = BNHttpListen::parse(*text, error);
    if (!listen) {
        error = "the setting httpListen " + error;
        return std::nullopt;
    }
    BNWebSettings settings{.token = token(options, error)};
    if (!error.empty() || !BNHttpServer::canStart(error)) return std::nullopt;
    settings.listener = BNHttpListener::open(*listen, error);
    if (!settings.listener) {
        exitStatus = 2;
        return std::nullopt;
    }
    return settings;
}
