// SPDX-License-Identifier: GPL-3.0-or-later
// Any file where the settings file should be: loaded, read through every
// key's rule as the application reads them, changed and saved again. A file
// that loads must save as a file that loads. The remote station's address,
// prefix and meter id are made from it as at start: whatever they hold,
// nothing throws or crashes, and names that are accepted are names
// libmosquitto takes.
#include <mosquitto.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/BNRemoteSettings.h"
#include "model/BNDisplayModel.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "remote/BNHomeAssistantDiscovery.h"
#include "remote/BNMqttPublisher.h"
#include "station/BNStation.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "brintle-settings-fuzz-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(name.data()));
    }();
    return path;
}

bool isMqttText(const std::string& text) {
    return text.size() <= 65535 && mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) == MOSQ_ERR_SUCCESS;
}

// Accepted names must be names libmosquitto takes: before, a client id it
// refused was used all the same (a crash at every start).
void checkRemoteStation(const platform::UserDefaults& settings) {
    static const bool initialised = (mosquitto_lib_init(), true);
    (void)initialised;
    if (const auto id = settings.stringForKey("mqttMeterId")) {
        if (!isMqttText(BNMqttPublisher::meterIdForPort(*id))) __builtin_trap();
    }
    std::string error;
    const auto remote = BNRemoteSettings(BNLaunchOptions{}, settings, error);
    if (!remote) return;
    mosquitto* client = mosquitto_new(BNMqttPublisher::clientId(*remote).c_str(), true, nullptr);
    if (client == nullptr) __builtin_trap();
    const std::string availability = remote->url.prefix + "/" + remote->meterId + "/availability";
    if (mosquitto_will_set(client, availability.c_str(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS) __builtin_trap();
    mosquitto_destroy(client);
    // Text from outside (here the meter id) in the discovery's JSON.
    for (const auto& message : BNHomeAssistantDiscovery::messages(remote->discoveryPrefix, remote->meterId,
                                                                  availability, remote->meterId)) {
        if (!isMqttText(message.topic)) __builtin_trap();
    }
    (void)remote->url.hostAndPort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The standard store and the log stay out of the user's folders.
    static const bool isolated = (::setenv("XDG_CONFIG_HOME", folder().c_str(), 1) == 0 &&
                                  ::setenv("XDG_STATE_HOME", folder().c_str(), 1) == 0);
    (void)isolated;
    static platform::VirtualClockDriver driver;
    // Registers every key's rule and default, as the application does.
    static const auto model = BNDisplayModel::create(platform::NotificationCenter::defaultCenter(), platform::RunLoop::main(), platform::UserDefaults::standard());
    static const auto station = std::make_shared<BNStation>(model, driver.runLoop(), platform::UserDefaults::standard());

    const auto file = folder() / "fuzzed.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    {
        platform::UserDefaults settings(file);
        for (const char* key : {"loggingLevel", "updateIntervalIndex", "updateInterval", "automaticRanging",
                                "writeSettingsToFlash", "kSerialPort", "stationPeakHoldSeconds",
                                "stationSwrAlarmThreshold", "mqttUrl", "mqttMeterId", "mqttRemoteControl",
                                "linkReconnect"}) {
            (void)settings.integerForKey(key);
            (void)settings.doubleForKey(key);
            (void)settings.boolForKey(key);
            (void)settings.stringForKey(key);
            (void)settings.objectForKey(key);
        }
        checkRemoteStation(settings);
        settings.setObject(2, "loggingLevel");
    }
    // Whatever was there (a corrupt file is moved aside), the change was
    // saved as a file that loads; only a file over the size limit is kept.
    platform::UserDefaults reloaded(file);
    if (size <= platform::UserDefaults::kLargestFileBytes && reloaded.integerForKey("loggingLevel") != 2) __builtin_trap();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored)) {
        if (entry.path().filename().string().starts_with("fuzzed.json")) std::filesystem::remove(entry.path(), ignored);
    }
    return 0;
}
