#pragma once

#include <optional>
#include <string>

#include "app/BNLaunchOptions.h"
#include "remote/BNMqttPublisher.h"

// The remote station's settings from the command line, else the settings
// store ("mqttUrl"): none when MQTT is not configured. The password comes
// from --mqtt-password-file (refused when others can read it) or the
// environment variable BRINTLE_MQTT_PASSWORD, never from the command line.
// None with `error` set when the configuration cannot be used.
std::optional<BNMqttSettings> BNRemoteSettings(const BNLaunchOptions& options, std::string& error);
