// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

// Tells when a serial port appears (an adapter plugged in). Injectable, so
// that tests can make ports appear.
class BNSerialPortMonitor {
public:
    using Appeared = std::function<void(const std::string& port)>;

    virtual ~BNSerialPortMonitor() = default;
    // Until stop(), `appeared` hears each new port, named as the enumerator
    // names it. False when watching cannot start.
    virtual bool start(Appeared appeared) = 0;
    virtual void stop() = 0;
    // Why ports being plugged in cannot be heard here (no udev daemon, in
    // a container or a minimal system); empty when they can.
    virtual std::string unavailableReason() const = 0;
};
