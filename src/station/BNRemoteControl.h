// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

class BNDisplayModel;

// Carries out a settings command from afar (MQTT's <prefix>/<meter id>/set/,
// the web's POST /api/set/): the leaf names what to change, the payload its
// new value. Each goes through
// the same door as the window's control for it, so the same values are
// refused with the same log lines, and every meter command joins the one
// command queue. Anything else is ignored with a level-1 line.
//
// A flood must neither wear out the meter nor starve its polling: each
// setting changes at most once per poll cycle (the latest command wins,
// the others are dropped), and a value the model already holds sends
// nothing ("M" and "N" would flip the meter's setting whatever they carry).
class BNRemoteControl {
public:
    // What it needs of the system comes in: the run loop's clock and timers, the settings.
    BNRemoteControl(std::shared_ptr<BNDisplayModel> model, platform::RunLoop& runLoop, platform::UserDefaults& defaults)
        : model_(std::move(model)), runLoop_(runLoop), defaults_(defaults) {}

    // What became of a command, for a front end that answers its sender.
    enum class Outcome { obeyed, unchanged, waiting, refused, unknownSetting };
    struct Result {
        Outcome outcome;
        std::string message;  // one line, as the log has it
    };
    Result handle(const std::string& leaf, const std::string& payload);

private:
    struct Waiting {
        std::string payload;
        int dropped = 0;  // earlier commands this one replaced
    };

    static bool isKnownSetting(const std::string& leaf);
    double now() const;
    bool changedThisCycle(const std::string& leaf) const;
    void obeyWaiting();
    void scheduleWaiting();
    // Why a payload cannot be obeyed, said in the log; none when it can.
    std::optional<Result> refusal(const std::string& leaf, const std::string& payload) const;
    Result obey(const std::string& leaf, const std::string& payload);

    std::shared_ptr<BNDisplayModel> model_;
    platform::RunLoop& runLoop_;
    platform::UserDefaults& defaults_;
    std::map<std::string, Waiting> waiting_;        // by setting
    std::map<std::string, double> lastChangeSeconds_;  // by setting
    platform::DelayedCall waitingTimer_;
};
