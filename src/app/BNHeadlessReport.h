// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/BNLaunchOptions.h"
#include "station/BNQso.h"
#include "station/BNSnapshot.h"
#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"

// The lines headless prints: one whenever a value of the snapshot changed
// after a reply, and one at every scanning, connected and disconnected event,
// as JSON or as plain text. A disconnected line says why in plain words.
class BNHeadlessReport {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Writer = std::function<void(const std::string& line)>;

    BNHeadlessReport(BNOutputFormat format, Writer write, Clock now = std::chrono::system_clock::now);

    // `event` is "reply", "scanning", "connected", "disconnected", "alarm"
    // (it started or cleared) or "reversed" (reverse power above forward
    // started or ended); a reply prints only when it changed something.
    void report(const char* event, const BNDisplayModel& model, const BNSerialControl& link, const BNStation& station);

    // A QSO logged: event "qso", with the QSO and what was measured under "qso".
    void reportQso(const BNQso& qso, const BNDisplayModel& model, const BNSerialControl& link, const BNStation& station);

    // What the program will do next, said after why the meter was lost or
    // not found.
    void setNextStep(std::function<std::string()> nextStep) { nextStep_ = std::move(nextStep); }
    // The built-in simulated meter's port, said as such in text lines.
    void setSimulatedPort(std::string port) { simulatedPort_ = std::move(port); }
    // Whether a meter answered at any time of the run.
    bool meterAnswered() const { return meterAnswered_; }

private:
    static std::string radioText(const BNStation& station);
    std::string reasonForDisconnection(const BNSerialControl& link) const;
    std::string qsoTextLine(const BNQso& qso) const;
    std::string textLine(const std::string& reason, const BNDisplayModel& model, const BNSerialControl& link,
                         const BNStation& station) const;

    BNOutputFormat format_;
    Writer write_;
    Clock now_;
    std::function<std::string()> nextStep_;
    std::string simulatedPort_;
    BNSnapshotValues previous_;
    bool printedAny_ = false;
    std::string lastLinkEvent_;
    bool meterAnswered_ = false;
};
