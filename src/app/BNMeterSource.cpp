// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNMeterSource.h"

#include "app/BNRemoteSettings.h"
#include "app/BNSimulatedPortList.h"
#include "app/BNWebSettingsFrom.h"
#include "link/BNUdevSerialPortEnumerator.h"
#include "link/BNUdevSerialPortMonitor.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "platform/XdgPaths.h"

// Collects what the object graph needs before it exists: each setting comes from the command line,
// else from the stored settings, and listening sockets are opened here. The steps share problem_:
// once one has filled it, the later ones are skipped, so the first problem is the one told. The
// simulated meter is set up regardless. graphOptions() then hands out shared pointers to the same
// sockets, which is why close() has to let go of this object's own references after the graph is
// gone.
BNMeterSource::BNMeterSource(const BNLaunchOptions& options)
    : port_(options.port), ports_(std::make_shared<BNUdevSerialPortEnumerator>()) {
    mqtt_ = BNRemoteSettings(options, platform::UserDefaults::standard(), problem_);
    if (problem_.empty()) readRigctldAddress(options);
    if (problem_.empty()) listenForWsjtx(options);
    if (problem_.empty() && wsjtx_) openQsoForward();
    if (problem_.empty()) listenForAmpctl(options);
    if (problem_.empty()) web_ = BNWebSettingsFrom(options, platform::UserDefaults::standard(), problem_, problemExitStatus_);
    if (!options.simulate) return;
    meter_ = std::make_unique<sim::SimulatedMeter>(sim::SimulatedMeterOptions{.moving = true});
    // The old ports_ is passed in before the assignment replaces it, so the new list receives the
    // system's enumerator as well as the simulated port. The meter must exist first, since it
    // supplies the path.
    ports_ = std::make_shared<BNSimulatedPortList>(ports_, meter_->portPath());
}

// From the command line (checked there), else from the settings.
void BNMeterSource::readRigctldAddress(const BNLaunchOptions& options) {
    const auto text = options.rigctldAddress ? options.rigctldAddress
                                             : platform::UserDefaults::standard().stringForKey(kBNSettingRigctldAddress);
    // No address at all is no problem: rigctld_ stays empty and the graph makes no client.
    if (!text) return;
    std::string error;
    rigctld_ = BNRigctldAddress::parse(*text, error);
    if (!rigctld_) problem_ = std::string("the setting ") + kBNSettingRigctldAddress + ": " + error;
}

// A WSJT-X address: `given` (the command line's), else the setting `key`'s;
// none when neither is there, or, with the problem said, when it is not one.
std::optional<BNWsjtxAddress> BNMeterSource::wsjtxAddress(const char* key, std::optional<std::string> given) {
    // Tests whether `given` is there, not whether it has text: an empty one still goes to parse()
    // and does not fall back to the setting.
    const auto text = given ? given : platform::UserDefaults::standard().stringForKey(key);
    if (!text) return std::nullopt;
    std::string error;
    auto where = BNWsjtxAddress::parse(*text, error);
    if (!where) problem_ = std::string("the setting ") + key + " " + error;
    return where;
}

// Listening already, so that a port another program holds is told at start.
void BNMeterSource::listenForWsjtx(const BNLaunchOptions& options) {
    const auto where = wsjtxAddress(kBNSettingWsjtxAddress, options.wsjtxAddress);
    // Either nothing was asked for or the address was bad; only problem_ tells these apart. A bad
    // address keeps exit status 1.
    if (!where) return;
    wsjtx_ = BNWsjtxListener::open(*where, problem_);
    if (!wsjtx_) {
        // The address was well formed but could not be opened, which is what status 2 stands for.
        problemExitStatus_ = 2;
        return;
    }
    const auto& defaults = platform::UserDefaults::standard();
    if (const auto id = defaults.stringForKey(kBNSettingWsjtxId)) {
        wsjtx_->setFollowedId(*id);
    } else if (defaults.objectForKey(kBNSettingWsjtxId)) {
        problem_ = std::string("the setting ") + kBNSettingWsjtxId + " must be a text: the id WSJT-X sends (\"WSJT-X\")";
    }
}

// Only where WSJT-X is listened for: the QSOs come from it.
void BNMeterSource::openQsoForward() {
    if (const auto where = wsjtxAddress(kBNSettingQsoForward, std::nullopt)) {
        // A failure here leaves the exit status at 1, since this address is sent to and not
        // listened on.
        qsoForward_ = BNWsjtxForward::open(*where, problem_);
    }
}

void BNMeterSource::listenForAmpctl(const BNLaunchOptions& options) {
    const auto text = options.ampctldListen ? options.ampctldListen
                                            : platform::UserDefaults::standard().stringForKey(kBNSettingAmpctldListen);
    if (!text) return;
    std::string error;
    const auto where = BNAmpctldListen::parse(*text, error);
    // A bad address returns before open(), so status 2 below is kept for a socket that could not
    // be opened.
    if (!where) {
        problem_ = std::string("the setting ") + kBNSettingAmpctldListen + " " + error;
        return;
    }
    ampctld_ = BNAmpctldServer::open(*where, problem_);
    if (!ampctld_) problemExitStatus_ = 2;
}

BNObjectGraphOptions BNMeterSource::graphOptions() const {
    BNObjectGraphOptions options{.ports = ports_,
                                 .remembersPort = !meter_,
                                 .firstPort = port_,
                                 .portMonitor = std::make_shared<BNUdevSerialPortMonitor>(),
                                 .mqtt = mqtt_,
                                 .rigctld = rigctld_,
                                 .wsjtx = wsjtx_,
                                 .qsoRecords = std::nullopt,
                                 .qsoForward = qsoForward_,
                                 .bandRecords = std::nullopt,
                                 .tripRecords = std::nullopt,
                                 .ampctld = ampctld_,
                                 .web = web_};
    // Testing meter_ first means a simulated run does not even create the state folder. If the
    // folder cannot be made, the three paths stay empty and the graph runs without these files;
    // problem_ is not set.
    if (!meter_ && platform::XdgPaths::createFolder(platform::XdgPaths::stateFolder())) {
        options.bandRecords = (platform::XdgPaths::stateFolder() / BNBandStore::kFileName).string();
        options.qsoRecords = (platform::XdgPaths::stateFolder() / BNQsoLog::kFileName).string();
        options.tripRecords = (platform::XdgPaths::stateFolder() / BNTripHistory::kFileName).string();
    }
    // With both --port and --simulate the named port wins; the simulated one is only listed.
    if (!port_ && meter_) options.firstPort = meter_->portPath();
    return options;
}
