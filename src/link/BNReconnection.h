// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/BNPseudoTerminalHold.h"
#include "link/BNSerialControl.h"
#include "link/BNSerialPortMonitor.h"
#include "platform/RunLoop.h"

// Finds the meter again by itself, so that a station left alone comes back:
// - the port of a meter that was lost (switched off, a lost reply, line
//   noise, or the port hung up or vanished: a pulled adapter, a pseudo-
//   terminal or network serial link that ended) is looked at again alone,
//   1 s after the loss, then after 2, 4 ... up to 60 s between looks, until
//   a meter answers there or the user scans or chooses a port; a look that
//   finds the port there probes it, one that finds it missing only waits
//   for the next. No udev needed. So is the port named or remembered at
//   start when no meter answers there. A pseudo-terminal named by its
//   number is held open and looked at again only while its program runs.
// - while no meter is connected, serial ports being plugged in are probed,
//   the last connected port first (unless the setting "linkReconnect" is
//   false).
// No other port is ever probed on a timer, and while a meter is connected
// nothing is probed or watched.
class BNReconnection {
public:
    static constexpr double kFirstRetrySeconds = 1.0;
    static constexpr double kLongestRetrySeconds = 60.0;

    // `link` is not null; its notification center outlives this.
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
    // The lost meter's pseudo-terminal, named by its number, once it has gone:
    // not looked at again (another program's terminal may take the number).
    const std::optional<std::string>& goneTerminal() const { return goneTerminal_; }
    // Seconds from the last loss or look to the next look at retryPort().
    double retryDelay() const { return retryDelay_; }
    // What it will do next, in a sentence for the user that follows one
    // saying the meter was lost or not found; empty when it does nothing.
    std::string nextStep() const;
    // The setting's rule and default (on), for whoever shows it.
    static void registerSetting();

private:
    void followLink(const std::string& notification);
    void meterLost(const BNSerialControl& link);
    void probeFoundNothing();
    void startPortFoundNothing();
    bool rememberTheTerminalThere();
    bool isStillTheTerminalThatWasThere() const;
    void giveUpTheGoneTerminal();
    void lengthenRetryDelay();
    void stopRetrying();
    void startOrStopWatching();
    void sayWhyReplugIsNotHeard();
    void portAppeared(const std::string& port);
    void scheduleProbe();
    void probe();

    std::weak_ptr<BNSerialControl> link_;
    platform::NotificationCenter& center_;  // the link's
    std::shared_ptr<BNSerialPortMonitor> monitor_;
    bool watching_ = false;
    std::string replugProblem_;
    bool connected_ = false;
    std::string lastConnectedPort_;
    std::string startPort_;  // probed at start, before we listened
    std::vector<std::string> appeared_;  // not yet probed
    std::optional<std::string> retryPort_;
    std::unique_ptr<BNPseudoTerminalHold> retryTerminal_;  // when retryPort_ is a pseudo-terminal's number
    std::optional<std::string> goneTerminal_;
    double retryDelay_ = kFirstRetrySeconds;
    platform::DelayedCall probe_;
    bool probeIsRetry_ = false;  // what probe_ will do, or the probe out now did
    bool probing_ = false;       // inside our own scan request
    bool probeOut_ = false;      // our probe awaits its answer
};
