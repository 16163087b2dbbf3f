// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>

namespace platform {

// UTC, ISO 8601 with milliseconds: "2026-12-16T14:02:11.250Z".
std::string isoTimeText(std::chrono::system_clock::time_point time);

}  // namespace platform
