#include "app/BNMeterSource.h"

#include "app/BNRemoteSettings.h"
#include "app/BNSimulatedPortList.h"
#include "link/BNUdevSerialPortEnumerator.h"
#include "link/BNUdevSerialPortMonitor.h"
#include "platform/UserDefaults.h"

BNMeterSource::BNMeterSource(const BNLaunchOptions& options)
    : port_(options.port), ports_(std::make_shared<BNUdevSerialPortEnumerator>()) {
    mqtt_ = BNRemoteSettings(options, platform::UserDefaults::standard(), problem_);
    if (!options.simulate) return;
    meter_ = std::make_unique<sim::SimulatedMeter>(sim::SimulatedMeterOptions{.moving = true});
    ports_ = std::make_shared<BNSimulatedPortList>(ports_, meter_->portPath());
}

BNObjectGraphOptions BNMeterSource::graphOptions() const {
    BNObjectGraphOptions options{.ports = ports_,
                                 .remembersPort = !meter_,
                                 .firstPort = port_,
                                 .portMonitor = std::make_shared<BNUdevSerialPortMonitor>(),
                                 .mqtt = mqtt_};
    if (!port_ && meter_) options.firstPort = meter_->portPath();
    return options;
}
