// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

// An alarm's cause ("swr", "forward", "reflected", "meterLost") as the
// headless text line and the log say it.
constexpr const char* BNAlarmWords(std::string_view cause) {
    if (cause == "forward") return "FORWARD POWER ALARM";
    if (cause == "reflected") return "REFLECTED POWER ALARM";
    if (cause == "meterLost") return "METER LOST WHILE TRANSMITTING";
    return "SWR ALARM";
}
