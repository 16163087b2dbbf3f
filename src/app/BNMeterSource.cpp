#include "app/BNMeterSource.h"

#include "app/BNSimulatedPortList.h"
#include "link/BNUdevSerialPortEnumerator.h"

BNMeterSource::BNMeterSource(const BNLaunchOptions& options)
    : port_(options.port), ports_(std::make_shared<BNUdevSerialPortEnumerator>()) {
    if (!options.simulate) return;
    meter_ = std::make_unique<sim::SimulatedMeter>(sim::SimulatedMeterOptions{.moving = true});
    ports_ = std::make_shared<BNSimulatedPortList>(ports_, meter_->portPath());
}

void BNMeterSource::probeFirstPort(BNSerialControl& link) const {
    if (port_) {
        link.setSerialPort(*port_);
    } else if (meter_) {
        link.setSerialPort(meter_->portPath());
    }
}
