// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "link/BNSerialPortEnumerator.h"

// The system's ports with the simulated meter's added last, so that a scan
// of all ports probes the simulator first.
class BNSimulatedPortList final : public BNSerialPortEnumerator {
public:
    BNSimulatedPortList(std::shared_ptr<BNSerialPortEnumerator> system, std::string simulatedPort)
        : system_(std::move(system)), simulatedPort_(std::move(simulatedPort)) {}

    std::optional<std::vector<std::string>> serialPorts() override {
        auto ports = system_->serialPorts().value_or(std::vector<std::string>{});
        ports.push_back(simulatedPort_);
        return ports;
    }

private:
    std::shared_ptr<BNSerialPortEnumerator> system_;
    std::string simulatedPort_;
};
