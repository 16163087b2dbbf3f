#include "app/BNHeadlessReport.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "app/BNSnapshot.h"
#include "link/BNPortProblems.h"

namespace {

std::tm brokenDown(std::chrono::system_clock::time_point time, bool utc) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    if (utc) {
        ::gmtime_r(&seconds, &parts);
    } else {
        ::localtime_r(&seconds, &parts);
    }
    return parts;
}

}  // namespace

std::string BNIsoTimeText(std::chrono::system_clock::time_point time) {
    const std::tm parts = brokenDown(time, true);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>((millis + 1000) % 1000));
    return text;
}

BNHeadlessReport::BNHeadlessReport(BNOutputFormat format, Writer write, Clock now)
    : format_(format), write_(std::move(write)), now_(std::move(now)) {}

void BNHeadlessReport::report(const char* event, const BNDisplayModel& model, const BNSerialControl& link) {
    const bool isReply = std::string_view(event) == "reply";
    BNSnapshotValues values = BNSnapshotValuesOf(model, link);
    if (isReply && printedAny_ && values == previous_) return;
    previous_ = std::move(values);
    printedAny_ = true;

    std::string reason;
    if (std::string_view(event) == "connected") meterAnswered_ = true;
    if (std::string_view(event) == "disconnected") reason = reasonForDisconnection(link);
    if (!isReply) lastLinkEvent_ = event;

    if (format_ == BNOutputFormat::text) {
        write_(textLine(reason, model, link));
        return;
    }
    nlohmann::json snapshot = BNSnapshot(model, link);
    snapshot["event"] = event;
    snapshot["time"] = BNIsoTimeText(now_());
    if (!reason.empty()) snapshot["reason"] = reason;
    write_(snapshot.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string BNHeadlessReport::reasonForDisconnection(const BNSerialControl& link) const {
    if (lastLinkEvent_ == "scanning") return BNDescribeScanFailures(link.scanFailures());
    if (lastLinkEvent_ == "connected") return "The meter stopped answering.";
    return "";
}

std::string BNHeadlessReport::textLine(const std::string& reason, const BNDisplayModel& model,
                                       const BNSerialControl& link) const {
    const std::tm parts = brokenDown(now_(), false);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    const bool connected = link.serialControlState() >= BNSerialControlStateReady;
    const char* state = connected ? "connected"
                        : link.serialControlState() == BNSerialControlStateScanning ? "scanning"
                                                                                    : "disconnected";
    std::string line = std::string(clock) + "  FWD " + model.forwardValueLabel() + "  REV " +
                       model.reverseValueLabel() + "  SWR " + model.swrLabel() + "  " + state;
    if (!link.serialPort().empty()) line += " " + link.serialPort();
    if (!reason.empty()) line += "  " + reason;
    return line;
}
