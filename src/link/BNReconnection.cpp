#include "link/BNReconnection.h"

#include <algorithm>

#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {

constexpr const char* kLabel = "-[BNReconnection portAppeared:]";

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

bool isConnected(const BNSerialControl& link) { return link.serialControlState() >= BNSerialControlStateReady; }

}  // namespace

BNReconnection::BNReconnection(std::shared_ptr<BNSerialControl> link, std::shared_ptr<BNSerialPortMonitor> monitor)
    : link_(link), monitor_(std::move(monitor)) {
    registerSetting();
    defaults().addObserver(this, kBNSettingReconnect, [this](const std::string&) { startOrStopWatching(); });
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {kBNSerialControlConnectedNotification, kBNSerialControlDisconnectedNotification}) {
        center.addObserver(this, name, [this](const platform::Notification&) { followLink(); });
    }
    if (link && isConnected(*link)) lastConnectedPort_ = link->serialPort();
    startOrStopWatching();
}

BNReconnection::~BNReconnection() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    defaults().removeObserver(this);
    if (watching_) monitor_->stop();
}

void BNReconnection::registerSetting() {
    platform::UserDefaults::registerRule(kBNSettingReconnect, [](const platform::UserDefaults::Value& value) {
        return value.is_boolean() || platform::UserDefaults::isNumberBetween(value, 0, 1, true);
    });
    defaults().registerDefaults({{kBNSettingReconnect, true}});
}

void BNReconnection::followLink() {
    const auto link = link_.lock();
    if (link && isConnected(*link)) lastConnectedPort_ = link->serialPort();
    startOrStopWatching();
}

void BNReconnection::startOrStopWatching() {
    const auto link = link_.lock();
    const bool wanted = monitor_ && link && !isConnected(*link) && defaults().boolForKey(kBNSettingReconnect);
    if (wanted && !watching_) {
        watching_ = monitor_->start([this](const std::string& port) { portAppeared(port); });
    } else if (!wanted && watching_) {
        monitor_->stop();
        watching_ = false;
    }
    if (!watching_) {
        appeared_.clear();
        probe_.cancel();
    } else if (!appeared_.empty()) {
        scheduleProbe(*link);  // plugged in while a scan ran: probed once it is over
    }
}

void BNReconnection::scheduleProbe(const BNSerialControl& link) {
    if (link.serialControlState() != BNSerialControlStateDisconnected || probe_.isPending()) return;
    probe_ = platform::RunLoop::main().performAfterDelay(0.0, [this] { probeAppearedPorts(); });
}

void BNReconnection::portAppeared(const std::string& port) {
    const auto link = link_.lock();
    if (!link || isConnected(*link)) return;
    BNLog(2, kLabel, "%@ was plugged in\n", port);
    if (std::find(appeared_.begin(), appeared_.end(), port) == appeared_.end()) appeared_.push_back(port);
    scheduleProbe(*link);
}

void BNReconnection::probeAppearedPorts() {
    const auto link = link_.lock();
    if (!link || link->serialControlState() != BNSerialControlStateDisconnected || appeared_.empty()) return;
    // The list is probed from its end: the last connected port goes there.
    std::vector<std::string> ports = std::exchange(appeared_, {});
    std::stable_partition(ports.begin(), ports.end(), [this](const std::string& p) { return p != lastConnectedPort_; });
    BNLog(1, kLabel, "looking for the meter on %@, just plugged in\n", ports.back());
    link->scanSerialPortListForBrintle(std::move(ports));
}
