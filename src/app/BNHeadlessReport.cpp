// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNHeadlessReport.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "station/BNAlarmWords.h"
#include "station/BNQsoJson.h"
#include "station/BNSnapshot.h"
#include "link/BNPortProblems.h"
#include "model/BNReadingLabels.h"

namespace {

// Turns the station's records and logged QSOs into the lines the headless mode prints. report()
// skips records that are not news, works out why a link was lost and passes the result to the
// writer as JSON or as one text line; reportQso() does the same for a QSO, stamped with the
// clock's time. lastLinkEvent_ carries state from one record to the next, so records must be
// reported in the order they happened for a lost link to get the right reason.
std::tm localParts(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace

BNHeadlessReport::BNHeadlessReport(BNOutputFormat format, Writer write, Clock now)
    : format_(format), write_(std::move(write)), now_(std::move(now)) {}

void BNHeadlessReport::report(const BNStationRecord& record, const BNSerialControl& link) {
    if (!record.isNews) return;
    const std::string_view event = record.event;
    std::string reason;
    if (event == "connected") meterAnswered_ = true;
    // Must run before lastLinkEvent_ is updated below: the reason depends on the event before this
    // one. In the other order it would find "disconnected" and give no reason.
    if (event == "disconnected") reason = reasonForDisconnection(link);
    if (event == "scanning" || event == "connected" || event == "disconnected") lastLinkEvent_ = std::string(event);

    if (format_ == BNOutputFormat::text) {
        write_(textLine(reason, record));
        return;
    }
    // The "reason" key is left out rather than written empty, so its presence alone tells a reader
    // that there is one.
    write_(reason.empty() ? BNSnapshotText(record, {{"event", record.event}})
                          : BNSnapshotText(record, {{"event", record.event}, {"reason", reason}}));
}

void BNHeadlessReport::reportQso(const BNQso& qso, const BNStationRecord& last) {
    if (format_ == BNOutputFormat::text) {
        write_(qsoTextLine(qso));
        return;
    }
    // A copy, because the time is replaced: the values are those of the last record, but the line
    // carries the moment the QSO was reported.
    BNStationRecord logged = last;
    logged.time = now_();
    std::string line = BNSnapshotText(logged, {{"event", "qso"}});
    // The snapshot is one object: the QSO goes in before its closing brace.
    const auto close = line.rfind('}');
    // For example {"event":"qso"} becomes {"event":"qso","qso":...}. The leading comma is valid
    // because the event already stands in the object.
    if (close != std::string::npos) line.insert(close, ",\"qso\":" + BNQsoJsonText(qso));
    write_(line);
}

// "14:02:11  QSO DL1ABC FT8 20m  50.0 W average, 60.0 W peak, SWR 1.70 max (typed 100)"
std::string BNHeadlessReport::qsoTextLine(const BNQso& qso) const {
    const std::tm parts = localParts(now_());
    // snprintf cuts a very long call or mode at 255 characters instead of overrunning. The power
    // is appended to the string afterwards, so it is not what gets cut.
    char line[256];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d  QSO %s %s %s  ", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  qso.call.c_str(), qso.mode.c_str(), qso.band.value_or("?").c_str());
    std::string text = line;
    for (char& c : text) {
        // Without the cast, the bytes of a UTF-8 character above 0x7F would be negative where char
        // is signed, and each would turn into '?'.
        if (static_cast<unsigned char>(c) < 0x20) c = '?';  // one line, whatever WSJT-X sent
    }
    if (!qso.measured) {
        text += "none measured";
    } else {
        char measured[160];
        std::snprintf(measured, sizeof measured, "%.1f W average, %.1f W peak", qso.measured->averageWatts,
                      qso.measured->peakWatts);
        text += measured;
        if (qso.measured->swrMax) {
            std::snprintf(measured, sizeof measured, ", SWR %.2f max", *qso.measured->swrMax);
            text += measured;
        }
    }
    if (!qso.typedPower.empty()) text += " (typed " + qso.typedPower + ")";
    return text;
}

// A loss after "scanning" means no port answered, one after "connected" that the meter fell
// silent; with neither before it the reason stays empty. The next step is added only to a reason,
// never said alone.
std::string BNHeadlessReport::reasonForDisconnection(const BNSerialControl& link) const {
    std::string reason;
    if (lastLinkEvent_ == "scanning") reason = BNDescribeScanFailures(link.scanFailures());
    else if (lastLinkEvent_ == "connected") reason = "The meter stopped answering.";
    const std::string next = nextStep_ ? nextStep_() : std::string();
    if (!reason.empty() && !next.empty()) reason += " " + next;
    return reason;
}

// "  14.074 MHz 20m TX", as much as the radio says.
std::string BNHeadlessReport::radioText(const BNSnapshotValues& values) {
    std::string text;
    if (const auto hertz = values.frequency) {
        char megahertz[32];
        // Hertz to megahertz, rounded to the kilohertz: 14074600 prints as 14.075.
        std::snprintf(megahertz, sizeof megahertz, "  %.3f MHz", static_cast<double>(*hertz) / 1e6);
        text += megahertz;
    }
    if (const auto& band = values.band) text += " " + *band;
    if (values.transmitting == true) text += " TX";
    return text;
}

std::string BNHeadlessReport::textLine(const std::string& reason, const BNStationRecord& record) const {
    const BNSnapshotValues& values = record.values;
    const std::tm parts = localParts(record.time);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    // Relies on the order of the enum: a state at or after Ready counts as connected, so the place
    // of a new state there decides what is printed.
    const bool connected = values.serialControlState >= BNSerialControlStateReady;
    const char* state = connected ? "connected"
                        : values.serialControlState == BNSerialControlStateScanning ? "scanning"
                                                                                   : "disconnected";
    std::string line = std::string(clock) + "  FWD " + record.forwardValueLabel + "  REV " +
                       record.reverseValueLabel + "  SWR " + record.swrLabel + "  " + state;
    if (!values.serialPort.empty()) line += " " + values.serialPort;
    // The first test keeps two empty names from matching, which would call a line without a port
    // simulated.
    if (!simulatedPort_.empty() && values.serialPort == simulatedPort_) line += " (simulated meter)";
    line += radioText(values);
    if (values.trip) line += "  TRIP";
    // Results follow one another on the same line, as in "TRIP: first: second".
    for (const auto& result : values.tripActions) line += ": " + result.text;
    for (const auto& cause : values.alarms) line += std::string("  ") + BNAlarmWords(cause);
    if (values.reversed) line += std::string("  ") + kBNReversedPowerText;
    if (!reason.empty()) line += "  " + reason;
    return line;
}
