// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/BNUdevSerialPortMonitor.h"

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "link/BNSystemConsole.h"

namespace {

// Watches udev's monitor socket on the main run loop and passes the path of each added tty to the
// callback. Starting opens the context and monitor, then arms a watch; each time it fires, one
// device is read and the watch is armed again while the monitor is still open. Stopping undoes all
// of this and may be repeated, so the destructor and a failed start use it too.
constexpr std::string_view kByIdFolder = "/dev/serial/by-id/";

}  // namespace

BNUdevSerialPortMonitor::BNUdevSerialPortMonitor(std::filesystem::path udevControl)
    : consoles_(BNSystemConsoleDevices()), udevControl_(std::move(udevControl)) {}

BNUdevSerialPortMonitor::~BNUdevSerialPortMonitor() { stop(); }

std::string BNUdevSerialPortMonitor::unavailableReason() const {
    std::error_code error;
    // Checked at each call, so a daemon that starts or goes away later changes the answer; a
    // remembered start failure is given only while the control path exists.
    if (!std::filesystem::exists(udevControl_, error)) {
        return "no udev daemon is running (" + udevControl_.string() + " is missing)";
    }
    return startFailure_;
}

bool BNUdevSerialPortMonitor::start(Appeared appeared) {
    // Stored before the running check, so a second start() replaces the callback and keeps the
    // open monitor.
    appeared_ = std::move(appeared);
    if (monitor_ != nullptr) return true;
    std::error_code missing;
    if (!std::filesystem::exists(udevControl_, missing)) return false;
    context_ = udev_new();
    monitor_ = context_ != nullptr ? udev_monitor_new_from_netlink(context_, "udev") : nullptr;
    if (monitor_ == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        startFailure_ = std::string("udev's monitor could not start (") + std::strerror(errno) + ")";
        // Releases whatever was opened and nulls the pointers, so a later start() tries afresh
        // instead of returning true early.
        stop();
        return false;
    }
    startFailure_.clear();
    watch();
    return true;
}

void BNUdevSerialPortMonitor::stop() {
    if (watch_) platform::RunLoop::main().removeWatch(*watch_);
    watch_.reset();
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (context_ != nullptr) udev_unref(context_);
    monitor_ = nullptr;
    context_ = nullptr;
}

void BNUdevSerialPortMonitor::watch() {
    watch_ = platform::RunLoop::main().watchDescriptor(udev_monitor_get_fd(monitor_), [this](platform::DescriptorEvents) {
        // The fired watch is forgotten first, so a stop() made from the callback does not try to
        // remove it.
        watch_.reset();
        receive();
        // The callback may have called stop(), leaving no monitor to watch, or stop() and then
        // start(), which has already armed a new watch.
        if (monitor_ != nullptr && !watch_) watch();
    });
}

void BNUdevSerialPortMonitor::receive() {
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (device == nullptr) return;
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    // A tty with no parent device is a virtual terminal or a pseudo-terminal.
    if (action != nullptr && std::string_view(action) == "add" && node != nullptr &&
        udev_device_get_parent(device) != nullptr && !consoles_.contains(node)) {
        // Copied because node and the links belong to the device, which is released before the
        // callback runs.
        std::string port = node;
        for (auto* entry = udev_device_get_devlinks_list_entry(device); entry != nullptr;
             entry = udev_list_entry_get_next(entry)) {
            const std::string_view link = udev_list_entry_get_name(entry);
            if (link.starts_with(kByIdFolder)) port = link;
        }
        udev_device_unref(device);
        if (appeared_) appeared_(port);
        return;
    }
    udev_device_unref(device);
}
