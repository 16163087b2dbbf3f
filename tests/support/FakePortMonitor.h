#pragma once

#include <string>

#include "link/BNSerialPortMonitor.h"

// Ports appear when the test says so, and only while the monitor is started.
class FakePortMonitor final : public BNSerialPortMonitor {
public:
    bool start(Appeared appeared) override {
        appeared_ = std::move(appeared);
        ++starts;
        return true;
    }
    void stop() override {
        appeared_ = nullptr;
        ++stops;
    }
    bool isStarted() const { return static_cast<bool>(appeared_); }
    // Plugs a port in: heard only while started, as with udev.
    void plugIn(const std::string& port) {
        if (appeared_) appeared_(port);
    }

    int starts = 0;
    int stops = 0;

private:
    Appeared appeared_;
};
