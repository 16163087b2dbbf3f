// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/BNReconnection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {

// Brings a lost meter back by probing serial ports while the link is disconnected. The link's
// notifications enter through followLink, which updates the retry state and then calls
// startOrStopWatching; ports plugged in enter through portAppeared. Both paths end in
// scheduleProbe, which arms a single timer for probe, and probe asks the link to scan. That scan's
// outcome returns as another notification and closes the loop. The retry port, its delay and the
// held pseudo-terminal belong together and are cleared together by stopRetrying.
constexpr const char* kPlugLabel = "-[BNReconnection portAppeared:]";
constexpr const char* kProbeLabel = "-[BNReconnection probe]";

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// This relies on the order of the state constants: every state from Ready upwards counts as
// connected.
bool isConnected(const BNSerialControl& link) { return link.serialControlState() >= BNSerialControlStateReady; }

// stat follows symbolic links, so a link whose target has gone counts as missing.
bool exists(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

BNReconnection::BNReconnection(std::shared_ptr<BNSerialControl> link, std::shared_ptr<BNSerialPortMonitor> monitor)
    : link_(link), center_(link->notificationCenter()), monitor_(std::move(monitor)) {
    // The rule and the default are registered before startOrStopWatching first reads the setting,
    // so an unset value reads as true.
    registerSetting();
    defaults().addObserver(this, kBNSettingReconnect, [this](const std::string&) { startOrStopWatching(); });
    auto& center = center_;
    for (const char* name : {kBNSerialControlScanningNotification, kBNSerialControlConnectedNotification,
                             kBNSerialControlDisconnectedNotification}) {
        center.addObserver(this, name, [this](const platform::Notification& n) { followLink(n.name); });
    }
    // The link may have connected or begun scanning before the observers above were added. Its
    // present state is taken over here because those notifications will not come again.
    if (link && isConnected(*link)) {
        lastConnectedPort_ = link->serialPort();
        connected_ = true;
    } else if (link && link->serialControlState() == BNSerialControlStateScanning && !link->serialPort().empty()) {
        // The port named or remembered at start: a link that is not there yet
        // (a service started before its socat or rfcomm port) is waited for too.
        startPort_ = link->serialPort();
    }
    sayWhyReplugIsNotHeard();
    startOrStopWatching();
}

void BNReconnection::sayWhyReplugIsNotHeard() {
    // A reason already found ends the method, so the message is logged once however often starting
    // the monitor fails.
    if (!monitor_ || !replugProblem_.empty()) return;
    replugProblem_ = monitor_->unavailableReason();
    if (replugProblem_.empty()) return;
    BNLog(1, "-[BNReconnection sayWhyReplugIsNotHeard]", "cannot watch for serial ports being plugged in: %@; a lost meter's "
          "port is still looked at again and again until the meter answers there, but a meter on another port is not found "
          "by itself\n", replugProblem_);
}

// The center, the defaults and the monitor hold callbacks that capture this object, so each has to
// let go of it first. The monitor is stopped only if it was started here.
BNReconnection::~BNReconnection() {
    center_.removeObserver(this);
    defaults().removeObserver(this);
    if (watching_) monitor_->stop();
}

void BNReconnection::registerSetting() {
    platform::UserDefaults::registerRule(kBNSettingReconnect, [](const platform::UserDefaults::Value& value) {
        return value.is_boolean() || platform::UserDefaults::isNumberBetween(value, 0, 1, true);
    });
    defaults().registerDefaults({{kBNSettingReconnect, true}});
}

void BNReconnection::followLink(const std::string& notification) {
    const auto link = link_.lock();
    if (!link) return;
    if (notification == kBNSerialControlScanningNotification) {
        // probing_ is true only during probe's own call to the link. Without this test each retry
        // would look like a scan by the user and wipe out the retry port it came from.
        if (!probing_) {  // the user scans, or chose a port
            stopRetrying();
            startPort_.clear();
            goneTerminal_.reset();
        }
        connected_ = false;
    } else if (notification == kBNSerialControlConnectedNotification) {
        startPort_.clear();
        goneTerminal_.reset();
        lastConnectedPort_ = link->serialPort();
        stopRetrying();
        connected_ = true;
        probeOut_ = false;
    } else {
        // The order matters: losing a connection starts a new retry, a probe without an answer
        // continues the present one, and only then is the port from the start considered. The
        // flags are cleared afterwards because these tests read them.
        if (connected_) meterLost(*link);
        else if (probeOut_) probeFoundNothing();
        else if (!startPort_.empty()) startPortFoundNothing();
        connected_ = false;
        probeOut_ = false;
    }
    // The methods above only set the retry state; this call is what gets the next probe scheduled.
    startOrStopWatching();
}

void BNReconnection::meterLost(const BNSerialControl& link) {
    if (lastConnectedPort_.empty()) return;
    retryPort_ = lastConnectedPort_;
    retryDelay_ = kFirstRetrySeconds;
    // On false the retry has already been given up and retryPort_ is empty, so it must not be
    // dereferenced below.
    if (!rememberTheTerminalThere()) return;
    if (link.lastPortHungUp() || !exists(*retryPort_)) {
        BNLog(1, "-[BNReconnection meterLost]",
              "%@ is gone; looking for it again in %g s, then less and less often, and probing it when it is back\n",
              *retryPort_, retryDelay_);
    } else {
        BNLog(1, "-[BNReconnection meterLost]",
              "the meter on %@ stopped answering; trying it again in %g s, then less and less often\n", *retryPort_,
              retryDelay_);
    }
}

void BNReconnection::startPortFoundNothing() {
    // Taking the port out of startPort_ makes this happen once; later misses go through
    // probeFoundNothing.
    retryPort_ = std::exchange(startPort_, {});
    retryDelay_ = kFirstRetrySeconds;
    if (!rememberTheTerminalThere()) return;
    BNLog(1, "-[BNReconnection startPortFoundNothing]",
          "no meter answered on %@ at start; looking for it there again in %g s, then less and less often\n",
          *retryPort_, retryDelay_);
}

// Only the very terminal that was there may be looked at again under a
// pseudo-terminal's number: a later one of that number is another
// program's, which a probe would set to 9600 baud, write into and read from.
bool BNReconnection::rememberTheTerminalThere() {
    retryTerminal_.reset();
    if (!BNPseudoTerminalHold::isNamedByNumber(*retryPort_)) return true;
    retryTerminal_ = std::make_unique<BNPseudoTerminalHold>(*retryPort_);
    // The check follows the opening of the hold: from then on the number cannot pass to another
    // terminal, so an open other side now can be watched for closing later.
    if (retryTerminal_->otherSideIsOpen()) return true;
    giveUpTheGoneTerminal();
    return false;
}

bool BNReconnection::isStillTheTerminalThatWasThere() const {
    // No hold means that the port is not named by a pseudo-terminal number, and such a port may
    // always be tried again.
    return !retryTerminal_ || retryTerminal_->otherSideIsOpen();
}

void BNReconnection::giveUpTheGoneTerminal() {
    BNLog(1, "-[BNReconnection giveUpTheGoneTerminal]",
          "%@ is gone and is not looked at again: a pseudo-terminal's number goes to the next terminal any program "
          "opens. A symbolic link that the meter's program makes (socat's link=, brintle-meter-sim --link) is "
          "looked at again until it is back\n", *retryPort_);
    // The name is copied before stopRetrying empties retryPort_; nextStep shows it until a
    // connection or a scan by the user clears it.
    goneTerminal_ = *retryPort_;
    stopRetrying();
}

void BNReconnection::probeFoundNothing() {
    if (!retryPort_) return;
    // Only a timed retry lengthens the delay. A probe set off by plugging in a port leaves the
    // waiting time of the lost meter's port alone.
    if (probeIsRetry_) lengthenRetryDelay();
    BNLog(2, "-[BNReconnection probeFoundNothing]", "no meter answered on %@; trying it again in %g s\n", *retryPort_,
          retryDelay_);
}

// Each miss doubles the wait up to the limit: after three misses it is eight times the first
// delay, unless the limit is reached earlier.
void BNReconnection::lengthenRetryDelay() { retryDelay_ = std::min(retryDelay_ * 2.0, kLongestRetrySeconds); }

std::string BNReconnection::nextStep() const {
    // The most specific state wins: a running retry, then a terminal given up, then plain waiting
    // for a port. An empty string means that nothing is going on.
    if (retryPort_) {
        char delay[32];
        std::snprintf(delay, sizeof delay, "%g", retryDelay_);
        return "Looking for it on " + *retryPort_ + " again in " + delay + " s" +
               (retryDelay_ < kLongestRetrySeconds ? ", then less and less often." : ", and every minute after.");
    }
    if (goneTerminal_) {
        return "Its pseudo-terminal " + *goneTerminal_ +
               " is gone, and its number goes to the next terminal opened: it is not looked for there again.";
    }
    if (watching_) return "Waiting for a serial port to be plugged in.";
    return "";
}

void BNReconnection::stopRetrying() {
    retryPort_.reset();
    // Dropping the hold closes the terminal and so frees its number for others.
    retryTerminal_.reset();
    retryDelay_ = kFirstRetrySeconds;
}

void BNReconnection::startOrStopWatching() {
    const auto link = link_.lock();
    const bool wanted = monitor_ && link && !isConnected(*link) && defaults().boolForKey(kBNSettingReconnect);
    if (wanted && !watching_) {
        watching_ = monitor_->start([this](const std::string& port) { portAppeared(port); });
        if (!watching_) sayWhyReplugIsNotHeard();
    } else if (!wanted && watching_) {
        monitor_->stop();
        watching_ = false;
    }
    // Ports collected so far are forgotten once watching ends, for example on connecting.
    // scheduleProbe still runs, since trying a lost meter's port again needs no monitor.
    if (!watching_) appeared_.clear();
    scheduleProbe();
}

void BNReconnection::portAppeared(const std::string& port) {
    const auto link = link_.lock();
    if (!link || isConnected(*link)) return;
    BNLog(2, kPlugLabel, "%@ was plugged in\n", port);
    // A port announced twice before the next probe is listed once.
    if (std::find(appeared_.begin(), appeared_.end(), port) == appeared_.end()) appeared_.push_back(port);
    scheduleProbe();
}

// The one place that schedules a probe: ports just plugged in at once (a
// scan running now is let finish first), else the lost meter's port when
// its next try is due.
void BNReconnection::scheduleProbe() {
    const auto link = link_.lock();
    if (!link || isConnected(*link) || (appeared_.empty() && !retryPort_)) {
        probe_.cancel();
        return;
    }
    // While a scan is running nothing is scheduled. The scan's Disconnected notification leads
    // back here through followLink, with the collected ports still in place.
    if (link->serialControlState() != BNSerialControlStateDisconnected) return;
    const bool retry = appeared_.empty();
    // A pending probe of the same kind is kept, so repeated calls do not push its time back. A
    // port just plugged in replaces a waiting retry with a probe at zero delay.
    if (probe_.isPending() && probeIsRetry_ == retry) return;
    probeIsRetry_ = retry;
    probe_ = platform::RunLoop::main().performAfterDelay(retry ? retryDelay_ : 0.0, [this] { probe(); });
}

void BNReconnection::probe() {
    const auto link = link_.lock();
    // The state is checked again because the link may have changed between scheduling and now.
    if (!link || link->serialControlState() != BNSerialControlStateDisconnected) return;
    // Emptying the list here lets ports that appear during the scan gather for the next probe.
    std::vector<std::string> ports = std::exchange(appeared_, {});
    probeIsRetry_ = ports.empty();
    if (probeIsRetry_) {
        if (!retryPort_) return;
        if (!isStillTheTerminalThatWasThere()) {
            giveUpTheGoneTerminal();
            return;
        }
        // A port that is not there cannot be opened: look again later, without a scan to show for it.
        if (!exists(*retryPort_)) {
            lengthenRetryDelay();
            BNLog(2, kProbeLabel, "%@ is not there yet; looking again in %g s\n", *retryPort_, retryDelay_);
            // No scan runs in this case, so no notification will follow, and the next look has to
            // be scheduled here.
            scheduleProbe();
            return;
        }
        BNLog(2, kProbeLabel, "looking for the meter on %@ again\n", *retryPort_);
        ports.push_back(*retryPort_);
    } else {
        // The list is probed from its end: the last connected port goes there.
        std::stable_partition(ports.begin(), ports.end(), [this](const std::string& p) { return p != lastConnectedPort_; });
        BNLog(1, kProbeLabel, "looking for the meter on %@, just plugged in\n", ports.back());
    }
    probing_ = true;
    link->scanSerialPortListForBrintle(std::move(ports));
    probing_ = false;
    // This stays set until the link reports Connected or Disconnected, and tells followLink that a
    // disconnection is the answer to this probe.
    probeOut_ = true;
}
