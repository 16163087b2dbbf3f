// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/IsoTime.h"

#include <cstdio>
#include <ctime>

namespace platform {

std::string isoTimeText(std::chrono::system_clock::time_point time) {
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(time);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(millis));
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    const auto fraction = (millis.time_since_epoch() % std::chrono::seconds(1)).count();
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(fraction));
    return text;
}

}  // namespace platform
