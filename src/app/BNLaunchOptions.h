// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

enum class BNOutputFormat { json, text };

// What the command line asked for.
struct BNLaunchOptions {
    bool headless = false;
    bool simulate = false;
    bool bands = false;                            // print the band records and exit
    bool trips = false;                            // print the trips kept and exit
    std::optional<std::string> port;
    std::optional<double> durationSeconds;
    BNOutputFormat format = BNOutputFormat::json;  // headless and --bands
    std::optional<std::string> recordPath;
    std::optional<std::string> mqttUrl;
    std::optional<std::string> mqttPasswordFile;
    std::optional<std::string> mqttCaFile;
    bool mqttControl = false;
    std::optional<std::string> rigctldAddress;     // "" for the default address
    std::optional<std::string> wsjtxAddress;       // "" for the default address
    std::optional<std::string> ampctldListen;      // "" for the default address
    std::optional<std::string> httpListen;         // "" turns off the stored one for this run
    std::optional<std::string> httpTokenFile;
    std::optional<std::string> screenshot;         // window only
    std::optional<int> logLevel;                   // this run only; the stored one is kept
    std::optional<std::string> profile;            // its own settings, log, state and MQTT meter id
};
