// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "link/BNSerialPortMonitor.h"
#include "platform/RunLoop.h"

struct udev;
struct udev_monitor;

// Serial ports appearing, from udev's own events (sent once its rules have
// set the device's owner and links), its socket watched on the run loop.
// The system console is never reported: probing it would change its speed.
class BNUdevSerialPortMonitor final : public BNSerialPortMonitor {
public:
    // udev's daemon makes `udevControl` while it runs; without the daemon
    // libudev opens a monitor that never hears an event.
    explicit BNUdevSerialPortMonitor(std::filesystem::path udevControl = "/run/udev/control");
    ~BNUdevSerialPortMonitor() override;

    bool start(Appeared appeared) override;
    void stop() override;
    std::string unavailableReason() const override;

private:
    void watch();
    void receive();

    udev* context_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::optional<platform::RunLoop::WatchId> watch_;
    Appeared appeared_;
    std::set<std::string> consoles_;
    std::filesystem::path udevControl_;
    std::string startFailure_;
};
