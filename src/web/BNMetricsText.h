// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

struct BNStationRecord;

// A record in Prometheus's text format (version 0.0.4): names with the
// "brintle_" prefix and their unit, counters ending in "_total", each with
// its HELP and TYPE lines. `mqttConnected` is none without a remote station.
std::string BNMetricsText(const BNStationRecord& record, std::optional<bool> mqttConnected);

// The MQTT broker's connection alone, as BNMetricsText writes it.
std::string BNMqttMetricText(bool connected);
