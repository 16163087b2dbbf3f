// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

// Home Assistant's MQTT discovery for one meter: retained config messages
// that make forward power, reverse power and SWR sensors, and connected and
// alarm binary sensors, grouped as one device, all following the meter's
// availability topic.
class BNHomeAssistantDiscovery {
public:
    struct Message {
        std::string topic;
        std::string payload;
    };

    // `base` is the meter's topic with a trailing "/" ("brintle/ttyUSB0/").
    static std::vector<Message> messages(const std::string& discoveryPrefix, const std::string& meterId,
                                         const std::string& base, const std::optional<std::string>& firmware);
};
