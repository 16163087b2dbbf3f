// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "app/BNLaunchOptions.h"
#include "app/BNObjectGraph.h"
#include "sim/SimulatedMeter.h"

// Where the front ends find the meter: the system's serial ports, or with
// --simulate the built-in simulated meter beside them, on the main run loop.
class BNMeterSource {
public:
    explicit BNMeterSource(const BNLaunchOptions& options);

    // The options of the object graph: a simulated meter's port is never
    // remembered, so trying it never makes the application forget the real one.
    // --port is probed first, else the simulated meter, else the remembered port.
    BNObjectGraphOptions graphOptions() const;
    // Why the remote station, the radio's links or the web server cannot start
    // (a password file others can read, a stored rigctld address that is
    // none, a port in use); empty when they can.
    const std::string& problem() const { return problem_; }
    // The exit status for that problem: 2 for an address that cannot be listened on, else 1.
    int problemExitStatus() const { return problemExitStatus_; }
    // The built-in simulated meter's port with --simulate; none otherwise.
    std::optional<std::string> simulatedPort() const {
        return meter_ ? std::optional<std::string>(meter_->portPath()) : std::nullopt;
    }
    // Takes the simulated meter and the listening sockets down, after the object graph.
    void close() {
        meter_.reset();
        wsjtx_.reset();
        qsoForward_.reset();
        ampctld_.reset();
    }

private:
    void readRigctldAddress(const BNLaunchOptions& options);
    void listenForWsjtx(const BNLaunchOptions& options);
    void listenForAmpctl(const BNLaunchOptions& options);
    void openQsoForward();
    std::optional<BNWsjtxAddress> wsjtxAddress(const char* key, std::optional<std::string> given);

    std::optional<std::string> port_;
    std::unique_ptr<sim::SimulatedMeter> meter_;
    std::shared_ptr<BNSerialPortEnumerator> ports_;
    std::optional<BNMqttSettings> mqtt_;
    std::optional<BNRigctldAddress> rigctld_;
    std::shared_ptr<BNWsjtxListener> wsjtx_;
    std::shared_ptr<BNWsjtxForward> qsoForward_;
    std::shared_ptr<BNAmpctldServer> ampctld_;
    std::optional<BNWebSettings> web_;
    std::string problem_;
    int problemExitStatus_ = 1;
};
