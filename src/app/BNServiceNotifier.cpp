// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>

#include "names/BNNames.h"
#include "platform/NotificationCenter.h"

// Observes the link's three notifications and turns each into a status for systemd through
// linkChanged(), then starts the watchdog pings if they are asked for.
BNServiceNotifier::BNServiceNotifier(platform::RunLoop& runLoop, std::shared_ptr<BNSerialControl> link)
    : runLoop_(runLoop), link_(std::move(link)) {
    // Leaving here means no observers and no pings, so nothing later calls sd_notify outside a
    // service.
    if (std::getenv("NOTIFY_SOCKET") == nullptr) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    // All three observers are registered under the address of `observerToken_`, which lets the
    // destructor remove them with one call.
    center.addObserver(&observerToken_, kBNSerialControlScanningNotification,
                       [this](const platform::Notification&) { linkChanged("Looking for the meter"); });
    center.addObserver(&observerToken_, kBNSerialControlConnectedNotification, [this](const platform::Notification&) {
        linkChanged("Connected to the meter on " + link_->serialPort());
    });
    center.addObserver(&observerToken_, kBNSerialControlDisconnectedNotification,
                       [this](const platform::Notification&) { linkChanged("Disconnected: the meter is not answering"); });
    // The link may have begun probing while the graph was made.
    if (link_->serialControlState() == BNSerialControlStateScanning) linkChanged("Looking for the meter");
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // A limit of 30 seconds arrives as 30000000 microseconds and gives a ping every 15
        // seconds.
        pingSeconds_ = static_cast<double>(usec) / 2e6;  // twice within the limit, as systemd advises
        ping();
    }
}

BNServiceNotifier::~BNServiceNotifier() {
    // The observers and the delayed ping both hold `this`, so both must be gone before the object
    // is.
    platform::NotificationCenter::defaultCenter().removeObserver(&observerToken_);
    nextPing_.cancel();
    if (std::getenv("NOTIFY_SOCKET") != nullptr) sd_notify(0, "STOPPING=1");
}

void BNServiceNotifier::linkChanged(const std::string& status) {
    // READY=1 goes out once, as a line before the first status: "READY=1", then "STATUS=Looking
    // for the meter". Later messages carry the STATUS line alone.
    const std::string message = (ready_ ? "" : "READY=1\n") + std::string("STATUS=") + status;
    ready_ = true;
    sd_notify(0, message.c_str());
}

void BNServiceNotifier::ping() {
    sd_notify(0, "WATCHDOG=1");
    // Each ping arms the next from the loop, so the pings stop as soon as the loop does.
    nextPing_ = runLoop_.performAfterDelay(pingSeconds_, [this] { ping(); });
}
