#include "app/BNHeadlessReport.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "station/BNSnapshot.h"
#include "link/BNPortProblems.h"
#include "model/BNReadingLabels.h"
#include "platform/IsoTime.h"

namespace {

std::tm localParts(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace

BNHeadlessReport::BNHeadlessReport(BNOutputFormat format, Writer write, Clock now)
    : format_(format), write_(std::move(write)), now_(std::move(now)) {}

void BNHeadlessReport::report(const char* event, const BNDisplayModel& model, const BNSerialControl& link,
                              const BNStation& station) {
    const bool isReply = std::string_view(event) == "reply";
    BNSnapshotValues values = BNSnapshotValuesOf(model, link, station);
    if (isReply && printedAny_ && values == previous_) return;
    previous_ = std::move(values);
    printedAny_ = true;

    std::string reason;
    if (std::string_view(event) == "connected") meterAnswered_ = true;
    if (std::string_view(event) == "disconnected") reason = reasonForDisconnection(link);
    if (!isReply && std::string_view(event) != "alarm" && std::string_view(event) != "reversed" &&
        std::string_view(event) != "trip") lastLinkEvent_ = event;

    if (format_ == BNOutputFormat::text) {
        write_(textLine(reason, model, link, station));
        return;
    }
    const std::string time = platform::isoTimeText(now_());
    write_(reason.empty() ? BNSnapshotText(model, link, station, {{"event", event}, {"time", time}})
                          : BNSnapshotText(model, link, station, {{"event", event}, {"time", time}, {"reason", reason}}));
}

std::string BNHeadlessReport::reasonForDisconnection(const BNSerialControl& link) const {
    if (lastLinkEvent_ == "scanning") return BNDescribeScanFailures(link.scanFailures());
    if (lastLinkEvent_ == "connected") return "The meter stopped answering.";
    return "";
}

// "  14.074 MHz 20m TX", as much as the radio says.
std::string BNHeadlessReport::radioText(const BNStation& station) {
    std::string text;
    if (const auto hertz = station.frequency()) {
        char megahertz[32];
        std::snprintf(megahertz, sizeof megahertz, "  %.3f MHz", static_cast<double>(*hertz) / 1e6);
        text += megahertz;
    }
    if (const auto band = station.band()) text += " " + *band;
    if (station.transmitting() == true) text += " TX";
    return text;
}

std::string BNHeadlessReport::textLine(const std::string& reason, const BNDisplayModel& model,
                                       const BNSerialControl& link, const BNStation& station) const {
    const std::tm parts = localParts(now_());
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    const bool connected = link.serialControlState() >= BNSerialControlStateReady;
    const char* state = connected ? "connected"
                        : link.serialControlState() == BNSerialControlStateScanning ? "scanning"
                                                                                    : "disconnected";
    std::string line = std::string(clock) + "  FWD " + model.forwardValueLabel() + "  REV " +
                       model.reverseValueLabel() + "  SWR " + model.swrLabel() + "  " + state;
    if (!link.serialPort().empty()) line += " " + link.serialPort();
    line += radioText(station);
    if (station.trip()) line += "  TRIP";
    for (const auto& result : station.tripActions()) line += ": " + result.text;
    if (station.alarm()) line += "  SWR ALARM";
    if (station.reversed()) line += std::string("  ") + kBNReversedPowerText;
    if (!reason.empty()) line += "  " + reason;
    return line;
}
