// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/BNHomeAssistantDiscovery.h"

#include <nlohmann/json.hpp>

// Builds the discovery messages without sending them: a table holds what differs between entities,
// and the loop adds the shared keys and serialises each as JSON. The publisher calls it on
// connecting, when the firmware version changes and when Home Assistant announces its restart.
// Leaves are appended straight to `base`, so its trailing "/" is required.
std::vector<BNHomeAssistantDiscovery::Message> BNHomeAssistantDiscovery::messages(
    const std::string& discoveryPrefix, const std::string& meterId, const std::string& base,
    const std::optional<std::string>& firmware) {
    const std::string objectBase = "brintle_" + meterId;
    nlohmann::json device = {{"identifiers", {objectBase}},
                             {"name", "Brintle meter " + meterId},
                             {"manufacturer", "Brintle"},
                             {"model", "RF power and SWR meter"}};
    // Affects payloads only: namesProblem passes no firmware, yet checks the same topics that are
    // published later.
    if (firmware) device["sw_version"] = *firmware;

    struct Entity {
        const char* component;
        const char* object;
        const char* name;
        nlohmann::json extra;
    };
    // The drift entry needs no template, because its topic carries plain "ON" or "OFF", Home
    // Assistant's default payloads.
    const std::vector<Entity> entities = {
        {"sensor", "forward_power", "Forward power",
         {{"state_topic", base + "state"}, {"value_template", "{{ value_json.forwardValue }}"},
          {"unit_of_measurement", "W"}, {"device_class", "power"}, {"state_class", "measurement"}}},
        {"sensor", "reverse_power", "Reverse power",
         {{"state_topic", base + "state"}, {"value_template", "{{ value_json.reverseValue }}"},
          {"unit_of_measurement", "W"}, {"device_class", "power"}, {"state_class", "measurement"}}},
        {"sensor", "swr", "SWR",
         {{"state_topic", base + "state"},
          // "inf" and null are no number: Home Assistant shows them as unknown.
          {"value_template", "{{ value_json.swrValue if value_json.swrValue is number else none }}"},
          {"state_class", "measurement"}, {"icon", "mdi:antenna"}}},
        {"binary_sensor", "connected", "Connected",
         {{"state_topic", base + "state"}, {"value_template", "{{ 'ON' if value_json.isConnected else 'OFF' }}"},
          {"device_class", "connectivity"}}},
        {"binary_sensor", "swr_alarm", "SWR alarm",
         // "TRIP" is an alarm too
         {{"state_topic", base + "alarm"}, {"value_template", "{{ 'OFF' if value == 'OFF' else 'ON' }}"},
          {"device_class", "problem"}}},
        {"binary_sensor", "swr_drift", "SWR drift",
         {{"state_topic", base + "drift"}, {"device_class", "problem"}, {"icon", "mdi:antenna"}}},
    };
    std::vector<Message> result;
    for (const auto& entity : entities) {
        nlohmann::json config = entity.extra;
        config["name"] = entity.name;
        // Meter "ttyUSB0" gives "brintle_ttyUSB0_swr": the meter id keeps two meters' entities
        // apart.
        config["unique_id"] = objectBase + "_" + entity.object;
        config["object_id"] = objectBase + "_" + entity.object;
        // The publisher writes "online" here, and its last will "offline", which are Home
        // Assistant's defaults, so no payload keys are set.
        config["availability_topic"] = base + "availability";
        config["device"] = device;
        // With prefix "homeassistant", SWR goes to
        // "homeassistant/sensor/brintle_ttyUSB0/swr/config".
        result.push_back({discoveryPrefix + "/" + entity.component + "/" + objectBase + "/" + entity.object + "/config",
                          // Outside text (the firmware's version) may not be UTF-8: replaced, never thrown.
                          config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    }
    return result;
}
