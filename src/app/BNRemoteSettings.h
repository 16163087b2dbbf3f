// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "app/BNLaunchOptions.h"
#include "platform/UserDefaults.h"
#include "remote/BNMqttPublisher.h"

// The remote station's settings from the command line, else from the
// settings store `defaults` ("mqttUrl", "mqttMeterId", "mqttRemoteControl"):
// none when MQTT is not configured. The password comes from
// --mqtt-password-file (the user's own private regular file) or the
// environment variable BRINTLE_MQTT_PASSWORD, never from the command line.
// None with `error` set when the configuration cannot be used: a password or
// CA file refused, names a broker could not take.
std::optional<BNMqttSettings> BNRemoteSettings(const BNLaunchOptions& options, const platform::UserDefaults& defaults,
                                               std::string& error);
