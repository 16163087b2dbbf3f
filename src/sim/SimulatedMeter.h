// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "sim/PseudoTerminal.h"
#include "sim/SimulatedMeterOptions.h"

namespace sim {

// A meter on a pseudo-terminal, answering on the main run loop. It watches
// its own descriptor directly and posts no notifications, so it never wakes
// the link's data-available observers.
class SimulatedMeter {
public:
    explicit SimulatedMeter(SimulatedMeterOptions options = {});
    SimulatedMeter(const SimulatedMeter&) = delete;
    SimulatedMeter& operator=(const SimulatedMeter&) = delete;
    ~SimulatedMeter();

    // The path the application opens as its serial port.
    const std::string& portPath() const { return terminal_.terminalPath(); }
    // The meter's side, through which tests read and set the line's settings.
    int masterDescriptor() const { return terminal_.masterDescriptor(); }

    // How many commands were received, the unanswered ones included.
    std::size_t commandCount() const { return commandCount_; }
    // The last commands received, in order: at most kKeptCommands, so that a
    // simulator left running for days does not grow.
    static constexpr std::size_t kKeptCommands = 65'536;
    const std::string& transcriptText() const { return transcript_; }
    // The commands received after the first `count` (those still kept).
    std::string transcriptSince(std::size_t count) const;
    void setCommandListener(std::function<void(char)> listener) { commandListener_ = std::move(listener); }

    void setForwardWatts(float watts) { options_.forwardWatts = watts; }
    void setReverseWatts(float watts) { options_.reverseWatts = watts; }
    void setSilent(bool silent) { silent_ = silent; }
    void setReplyDelay(double seconds) { options_.replyDelaySeconds = seconds; }

    // The meter's state, as its commands have left it.
    bool automaticRanging() const { return automaticRanging_; }
    std::int32_t rangeInForce() const;
    std::int32_t ledType() const { return ledType_; }
    std::int32_t serialType() const { return serialType_; }
    std::int32_t ledDecayRate() const { return ledDecayRate_; }
    std::int32_t rangeDropRate() const { return rangeDropRate_; }
    int flashWrites() const { return flashWrites_; }

    // The frame a meter answers to `command`; applies what the command sets.
    std::string replyTo(char command);

    void hangUp();
    bool isHungUp() const { return !terminal_.isOpen(); }

private:
    void watch();
    void readCommands();
    void handleCommand(char command);
    std::string spoil(std::string reply);
    void send(const std::string& reply, bool hangUpAfterwards);
    // Schedules the reply's pieces from `at` on; leaves `at` after the last.
    void sendLater(const std::string& reply, double& at);
    void writeNow(const std::string& bytes);
    float forwardWatts() const;
    float reverseWatts() const;

    SimulatedMeterOptions options_;
    PseudoTerminal terminal_;
    // Target of this meter's delayed calls; cancelled in the destructor.
    std::shared_ptr<int> callTarget_ = std::make_shared<int>(0);
    std::optional<platform::RunLoop::WatchId> watch_;
    std::string transcript_;
    std::size_t commandCount_ = 0;
    std::function<void(char)> commandListener_;
    std::mt19937 random_;
    bool silent_ = false;
    int answered_ = 0;

    bool automaticRanging_ = true;
    std::int32_t fixedRange_ = 2;
    std::int32_t ledType_ = 0;
    std::int32_t serialType_ = 0;
    std::int32_t ledDecayRate_ = 1;
    std::int32_t rangeDropRate_ = 1;
    int flashWrites_ = 0;
};

}  // namespace sim
