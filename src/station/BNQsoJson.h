// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "station/BNQso.h"

// A logged QSO as one JSON object, for the headless line, MQTT and the page:
// {"call", "mode", "band", "timeOn", "timeOff" (ISO 8601 UTC or null),
//  "typedPower", "measured" (false: none measured), "averageWatts",
//  "peakWatts", "swrMax" (null when not measured)}. Text that is not UTF-8
// gets U+FFFD.
std::string BNQsoJsonText(const BNQso& qso);
