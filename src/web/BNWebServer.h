// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "station/BNQsoLog.h"
#include "station/BNRemoteControl.h"
#include "station/BNStationRecords.h"
#include "web/BNAllowedHosts.h"
#include "web/BNHttpServer.h"

class BNDisplayModel;
class BNStation;

struct BNWebSettings {
    // Opened at start, so a port in use ends the start with one line.
    std::shared_ptr<BNHttpListener> listener;
    // POST /api/set/... is obeyed only with this token; none: control is off.
    std::optional<std::string> token;
    // Host names served beside IP addresses, localhost and this machine's names.
    std::vector<std::string> allowedHosts;
    BNHttpLimits limits;
};

// The meter on the web, for a phone or a tablet in another room and for
// Prometheus: the page at "/", the headless line's object at /api/state, the
// history ring at /api/history?minutes=N, one Server-Sent Event per record
// (BNStationRecords) at /api/events (ten a second at most, the newest
// state always going out), /metrics, and with a token the seven settings of
// MQTT remote control at POST /api/set/<setting>, through the same doors.
// No cookies and no cross-origin headers: another site in the browser can
// neither read the answers nor send a command with the token.
class BNWebServer {
public:
    static constexpr double kShortestEventInterval = 0.1;
    static constexpr int kLongestHistoryMinutes = 60;

    // None, with `error` set to one line, when the server cannot start.
    // It serves `records`; control sets `model` and acknowledges on `station`.
    static std::unique_ptr<BNWebServer> start(BNWebSettings settings, std::shared_ptr<BNDisplayModel> model,
                                              std::shared_ptr<BNStation> station,
                                              std::shared_ptr<BNStationRecords> records, platform::RunLoop& runLoop,
                                              platform::UserDefaults& defaults, std::string& error);
    BNWebServer(const BNWebServer&) = delete;
    BNWebServer& operator=(const BNWebServer&) = delete;
    ~BNWebServer();

    // Tells /metrics whether the MQTT broker is connected; not set: no remote station.
    void setMqttConnected(std::function<bool()> connected) { mqttConnected_ = std::move(connected); }
    // Each QSO `log` logs goes to the event streams as a "qso" event, and
    // /api/qsos lists the last ones; `log` outlives this.
    void showQsos(BNQsoLog& log);
    std::size_t eventStreamCount() const { return http_ ? http_->eventStreamCount() : 0; }

private:
    BNWebServer(BNWebSettings settings, std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNStation> station,
                std::shared_ptr<BNStationRecords> records, platform::RunLoop& runLoop,
                platform::UserDefaults& defaults);
    BNHttpResponse answer(const BNHttpRequest& request);
    BNHttpResponse misdirected(const std::string& host);
    BNHttpResponse state();
    BNHttpResponse history(const BNHttpRequest& request) const;
    BNHttpResponse metrics();
    BNHttpResponse events();
    BNHttpResponse qsos() const;
    BNHttpResponse control(const BNHttpRequest& request);
    std::string stateEvent();
    void follow();
    void changed();
    void sendEvent();
    double now() const;

    std::optional<std::string> token_;
    BNAllowedHosts allowedHosts_;
    std::shared_ptr<BNDisplayModel> model_;
    std::shared_ptr<BNStation> station_;
    std::shared_ptr<BNStationRecords> records_;
    platform::RunLoop& runLoop_;
    BNRemoteControl remoteControl_;
    std::unique_ptr<BNHttpServer> http_;
    std::function<bool()> mqttConnected_;
    BNQsoLog* qsoLog_ = nullptr;
    // A text of a record; the record is held, so that another cannot take its place unseen.
    struct KeptText {
        std::shared_ptr<const BNStationRecord> record;
        std::string text;
    };
    const std::string& textOfLast(KeptText& kept,
                                  const std::function<std::string(const BNStationRecord&)>& render);
    KeptText stateText_, eventText_, metricsText_;
    std::optional<double> lastSentSeconds_;
    std::optional<double> lastMisdirectedLogSeconds_;
    platform::DelayedCall eventTimer_;
};
