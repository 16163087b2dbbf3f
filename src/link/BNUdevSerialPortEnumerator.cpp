// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/BNUdevSerialPortEnumerator.h"

#include <libudev.h>

#include "link/BNSystemConsole.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// Scans udev's database for tty devices and turns those that pass the filters into a sorted list
// of paths. The smart pointers release every libudev object on each way out, including the early
// returns. A failure to set up or run the scan gives nullopt, while a scan that finds nothing
// usable gives an empty list.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

constexpr std::string_view kByIdFolder = "/dev/serial/by-id/";

// Built-in 8250 ports exist whether or not a UART is fitted; the kernel
// reports type 0 (unknown) for the empty ones.
bool isPhantomUart(udev_device* device, udev_device* parent) {
    const char* driver = udev_device_get_driver(parent);
    // Only ports whose parent has an 8250 driver are judged by type; any other port passes without
    // a look at the attribute.
    if (driver == nullptr || std::string_view(driver).find("8250") == std::string_view::npos) return false;
    const char* type = udev_device_get_sysattr_value(device, "type");
    return type == nullptr || std::string_view(type) == "0";
}

std::string stablePath(udev_device* device, const char* node) {
    // The first by-id link found wins. It is copied into a string because the view points into
    // memory the device owns.
    for (auto* entry = udev_device_get_devlinks_list_entry(device); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        const std::string_view link = udev_list_entry_get_name(entry);
        if (link.starts_with(kByIdFolder)) return std::string(link);
    }
    return node;
}

}  // namespace

std::optional<std::vector<std::string>> BNUdevSerialPortEnumerator::serialPorts() {
    UdevPtr<udev> context(udev_new());
    if (!context) return std::nullopt;
    UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0) {
        return std::nullopt;
    }
    const auto consoles = BNSystemConsoleDevices();
    std::vector<std::string> ports;
    for (auto* entry = udev_enumerate_get_list_entry(enumeration.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        // A device that cannot be opened, for instance because it was unplugged after the scan, is
        // skipped without failing the list.
        if (!device) continue;
        const char* node = udev_device_get_devnode(device.get());
        udev_device* parent = udev_device_get_parent(device.get());  // owned by the device
        // The null checks come first because the later tests use both pointers. Consoles are
        // matched by node, before stablePath can swap it for a link that the console set does not
        // hold.
        if (node == nullptr || parent == nullptr || isPhantomUart(device.get(), parent) || consoles.contains(node)) continue;
        ports.push_back(stablePath(device.get(), node));
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}
