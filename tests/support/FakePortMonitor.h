// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "link/BNSerialPortMonitor.h"

// Ports appear when the test says so, and only while the monitor is started.
class FakePortMonitor final : public BNSerialPortMonitor {
public:
    bool start(Appeared appeared) override {
        ++starts;
        if (!unavailable.empty()) return false;
        appeared_ = std::move(appeared);
        return true;
    }
    void stop() override {
        appeared_ = nullptr;
        ++stops;
    }
    std::string unavailableReason() const override { return unavailable; }
    bool isStarted() const { return static_cast<bool>(appeared_); }
    // Plugs a port in: heard only while started, as with udev.
    void plugIn(const std::string& port) {
        if (appeared_) appeared_(port);
    }

    int starts = 0;
    int stops = 0;
    // Set: ports being plugged in cannot be heard, for this reason.
    std::string unavailable;

private:
    Appeared appeared_;
};
