// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "link/BNSerialControl.h"
#include "platform/RunLoop.h"

// Tells systemd how the service is (Type=notify): READY once the first scan
// or probe has started, STATUS with the connection, and WATCHDOG pings from
// the run loop itself, so that a loop that stalls is restarted. Does nothing
// when not started by a service manager (no NOTIFY_SOCKET).
class BNServiceNotifier {
public:
    BNServiceNotifier(platform::RunLoop& runLoop, std::shared_ptr<BNSerialControl> link);
    BNServiceNotifier(const BNServiceNotifier&) = delete;
    BNServiceNotifier& operator=(const BNServiceNotifier&) = delete;
    ~BNServiceNotifier();

private:
    void linkChanged(const std::string& status);
    void ping();

    platform::RunLoop& runLoop_;
    std::shared_ptr<BNSerialControl> link_;
    bool ready_ = false;
    double pingSeconds_ = 0.0;
    platform::DelayedCall nextPing_;
    int observerToken_ = 0;
};
