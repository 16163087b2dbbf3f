// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNRemoteSettings.h"

#include <cstdlib>

#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "remote/BNCredentialFiles.h"

// Works from the URL outwards: without one nothing else is looked at and `error` stays as it was.
// Each later step that refuses something sets `error` and gives up the whole configuration.
std::optional<BNMqttSettings> BNRemoteSettings(const BNLaunchOptions& options, const platform::UserDefaults& defaults,
                                               std::string& error) {
    // A URL option that is given wins even when empty, so an empty one turns MQTT off for this run
    // whatever the store holds.
    const auto text = options.mqttUrl ? options.mqttUrl : defaults.stringForKey(kBNSettingMqttUrl);
    if (!text || text->empty()) return std::nullopt;
    const auto url = BNMqttUrl::parse(*text, error);
    if (!url) return std::nullopt;
    BNMqttSettings settings{.url = *url};
    // The file comes before the environment variable. A file that is refused ends here, with no
    // falling back to the variable.
    if (options.mqttPasswordFile) {
        settings.password = BNCredentialFiles::readPassword(*options.mqttPasswordFile, error);
        if (!settings.password) return std::nullopt;
    } else if (const char* password = std::getenv("BRINTLE_MQTT_PASSWORD")) {
        settings.password = password;
    }
    settings.caFile = options.mqttCaFile;
    if (settings.url.tls && settings.caFile) {
        if (auto problem = BNCredentialFiles::caFileProblem(*settings.caFile)) {
            error = *problem;
            return std::nullopt;
        }
    }
    // Either source can turn remote control on; the command line cannot turn off what the store
    // has on.
    settings.remoteControl = options.mqttControl || defaults.boolForKey(kBNSettingMqttRemoteControl);
    // The first name found is used: stored id, profile, "simulated", then port. With the profile
    // "shack" and a port both given, the id is "shack" unless the store names one.
    if (const auto id = defaults.stringForKey(kBNSettingMqttMeterId); id && !id->empty()) {
        settings.meterId = BNMqttPublisher::meterIdForPort(*id);
    } else if (options.profile) {
        settings.meterId = *options.profile;
    } else if (options.simulate) {
        settings.meterId = "simulated";
    } else if (const auto port = options.port ? options.port : defaults.stringForKey(kBNSettingSerialPort); port) {
        settings.meterId = BNMqttPublisher::meterIdForPort(*port);
    }
    if (const auto problem = BNMqttPublisher::namesProblem(settings)) {
        error = *problem;
        return std::nullopt;
    }
    return settings;
}
