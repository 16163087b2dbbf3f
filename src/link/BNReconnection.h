#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/BNSerialControl.h"
#include "link/BNSerialPortMonitor.h"
#include "platform/RunLoop.h"

// Finds the meter again by itself: while no meter is connected (lost, or
// never found) it watches for serial ports being plugged in and probes each
// new one, the last connected port first when it comes back. It never
// probes on a timer, and never while a meter is connected: then it does not
// watch at all. On unless the setting "linkReconnect" is false.
class BNReconnection {
public:
    BNReconnection(std::shared_ptr<BNSerialControl> link, std::shared_ptr<BNSerialPortMonitor> monitor);
    BNReconnection(const BNReconnection&) = delete;
    BNReconnection& operator=(const BNReconnection&) = delete;
    ~BNReconnection();

    bool isWatching() const { return watching_; }
    // The setting's rule and default (on), for whoever shows it.
    static void registerSetting();

private:
    void followLink();
    void startOrStopWatching();
    void portAppeared(const std::string& port);
    void scheduleProbe(const BNSerialControl& link);
    void probeAppearedPorts();

    std::weak_ptr<BNSerialControl> link_;
    std::shared_ptr<BNSerialPortMonitor> monitor_;
    bool watching_ = false;
    std::string lastConnectedPort_;
    std::vector<std::string> appeared_;  // not yet probed
    platform::DelayedCall probe_;
};
