// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>

class BNHistory;

// The history ring's samples no older than `seconds` before the newest, as
// JSON with the headless line's keys and number forms:
// {"samples":[{"time":"2026-...Z","forwardValue":96.7,"reverseValue":3.87,
// "swrValue":1.5006,"isConnected":true},...]}. A sample that is not connected
// marks a gap. `clockNow` (the run loop's clock, as the samples have it) and
// `wallNow` tie the samples to the wall clock.
std::string BNHistoryJson(const BNHistory& history, double seconds, double clockNow,
                          std::chrono::system_clock::time_point wallNow);
