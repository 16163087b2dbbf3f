// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A QSO as WSJT-X's "QSO Logged" message tells it, field by field, in the
// order it sends them. A time is none when WSJT-X sent a null one or one we
// cannot place (a named time zone).
struct BNWsjtxQso {
    using Time = std::chrono::system_clock::time_point;

    std::optional<Time> timeOff;
    std::string dxCall;
    std::string dxGrid;
    std::uint64_t txFrequency = 0;  // Hz
    std::string mode;
    std::string reportSent;
    std::string reportReceived;
    std::string txPower;  // as the operator typed it
    std::string comments;
    std::string name;
    std::optional<Time> timeOn;
    std::string operatorCall;
    std::string myCall;
    std::string myGrid;
    std::string exchangeSent;
    std::string exchangeReceived;
    std::string propagationMode;  // newer versions only
};
