// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/BNLaunchOptions.h"
#include "station/BNQso.h"
#include "link/BNSerialControl.h"
#include "station/BNStationRecord.h"

// The lines headless prints: one for each record that is news (BNStationRecords
// decides), as JSON or as plain text. A disconnected line says why in plain words.
class BNHeadlessReport {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Writer = std::function<void(const std::string& line)>;

    BNHeadlessReport(BNOutputFormat format, Writer write, Clock now = std::chrono::system_clock::now);

    // A record that is not news prints nothing. `link` says why it was lost.
    void report(const BNStationRecord& record, const BNSerialControl& link);

    // A QSO logged: event "qso", with the QSO and what was measured under
    // "qso", beside the last record.
    void reportQso(const BNQso& qso, const BNStationRecord& last);

    // What the program will do next, said after why the meter was lost or
    // not found.
    void setNextStep(std::function<std::string()> nextStep) { nextStep_ = std::move(nextStep); }
    // The built-in simulated meter's port, said as such in text lines.
    void setSimulatedPort(std::string port) { simulatedPort_ = std::move(port); }
    // Whether a meter answered at any time of the run.
    bool meterAnswered() const { return meterAnswered_; }

private:
    static std::string radioText(const BNSnapshotValues& values);
    std::string reasonForDisconnection(const BNSerialControl& link) const;
    std::string qsoTextLine(const BNQso& qso) const;
    std::string textLine(const std::string& reason, const BNStationRecord& record) const;

    BNOutputFormat format_;
    Writer write_;
    Clock now_;
    std::function<std::string()> nextStep_;
    std::string simulatedPort_;
    std::string lastLinkEvent_;
    bool meterAnswered_ = false;
};
