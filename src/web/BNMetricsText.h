// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

class BNDisplayModel;
class BNSerialControl;
class BNStation;

// The meter in Prometheus's text format (version 0.0.4): names with the
// "brintle_" prefix and their unit, counters ending in "_total", each with
// its HELP and TYPE lines. `mqttConnected` is none without a remote station.
std::string BNMetricsText(const BNDisplayModel& model, const BNSerialControl& link, const BNStation& station,
                          std::optional<bool> mqttConnected);

// The MQTT broker's connection alone, as BNMetricsText writes it.
std::string BNMqttMetricText(bool connected);
