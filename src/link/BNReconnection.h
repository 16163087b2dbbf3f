#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/BNSerialControl.h"
#include "link/BNSerialPortMonitor.h"
#include "platform/RunLoop.h"

// Finds the meter again by itself, so that a station left alone comes back:
// - a meter that stops answering on a port that is still there (switched
//   off, a lost reply, a burst of line noise) is probed again on that port
//   alone, 1 s after it was lost, then after 2, 4 ... up to 60 s between
//   tries, until it answers or the user scans or chooses a port;
// - while no meter is connected, serial ports being plugged in are probed,
//   the last connected port first (unless the setting "linkReconnect" is
//   false); a port that hung up or is gone is left to this.
// No other port is ever probed on a timer, and while a meter is connected
// nothing is probed or watched.
class BNReconnection {
public:
    static constexpr double kFirstRetrySeconds = 1.0;
    static constexpr double kLongestRetrySeconds = 60.0;

    BNReconnection(std::shared_ptr<BNSerialControl> link, std::shared_ptr<BNSerialPortMonitor> monitor);
    BNReconnection(const BNReconnection&) = delete;
    BNReconnection& operator=(const BNReconnection&) = delete;
    ~BNReconnection();

    bool isWatching() const { return watching_; }
    // Why ports being plugged in cannot be heard here (said once, at level
    // 1, when first known); empty when they can.
    const std::string& replugProblem() const { return replugProblem_; }
    // The port of a lost meter that is being tried again; none otherwise.
    const std::optional<std::string>& retryPort() const { return retryPort_; }
    // The setting's rule and default (on), for whoever shows it.
    static void registerSetting();

private:
    void followLink(const std::string& notification);
    void meterLost(const BNSerialControl& link);
    void probeFoundNothing(const BNSerialControl& link);
    bool mayRetry(const BNSerialControl& link, const std::string& port) const;
    void stopRetrying();
    void startOrStopWatching();
    void sayWhyReplugIsNotHeard();
    void portAppeared(const std::string& port);
    void scheduleProbe();
    void probe();

    std::weak_ptr<BNSerialControl> link_;
    std::shared_ptr<BNSerialPortMonitor> monitor_;
    bool watching_ = false;
    std::string replugProblem_;
    bool connected_ = false;
    std::string lastConnectedPort_;
    std::vector<std::string> appeared_;  // not yet probed
    std::optional<std::string> retryPort_;
    double retryDelay_ = kFirstRetrySeconds;
    platform::DelayedCall probe_;
    bool probeIsRetry_ = false;  // what probe_ will do, or the probe out now did
    bool probing_ = false;       // inside our own scan request
    bool probeOut_ = false;      // our probe awaits its answer
};
