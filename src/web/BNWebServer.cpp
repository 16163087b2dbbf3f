// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNWebServer.h"

#include <charconv>
#include <chrono>

#include "link/BNSerialControl.h"
#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "names/BNNames.h"
#include "platform/Utf8.h"
#include "station/BNQsoJson.h"
#include "station/BNSnapshot.h"
#include "station/BNStation.h"
#include "web/BNBearerToken.h"
#include "web/BNHistoryJson.h"
#include "web/BNMetricsText.h"
#include "web/BNWebPage.h"

namespace {

constexpr const char* kLabel = "-[BNWebServer answer:]";
constexpr std::string_view kSetPrefix = "/api/set/";
// As MQTT remote control has it: a longer value is refused whole, never cut short.
constexpr std::size_t kLongestCommandValue = 64;

BNHttpResponse text(int status, std::string line) { return {.status = status, .body = std::move(line) + "\n"}; }

BNHttpResponse json(std::string body) {
    return {.contentType = "application/json", .body = std::move(body), .headers = {{"Cache-Control", "no-store"}}};
}

BNHttpResponse notAllowed(const char* allowed) {
    BNHttpResponse response = text(405, std::string("this address takes ") + allowed + " only");
    response.headers.emplace_back("Allow", allowed);
    return response;
}

bool isRead(const std::string& method) { return method == "GET" || method == "HEAD"; }

std::optional<int> wholeMinutes(const std::string& text) {
    int minutes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (minutes < 1 || minutes > BNWebServer::kLongestHistoryMinutes) return std::nullopt;
    return minutes;
}

std::string trimmed(const std::string& body) {
    const auto first = body.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return body.substr(first, body.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::unique_ptr<BNWebServer> BNWebServer::start(BNWebSettings settings, std::shared_ptr<BNDisplayModel> model,
                                                 std::shared_ptr<BNStation> station,
                                                 std::shared_ptr<BNStationRecords> records, platform::RunLoop& runLoop,
                                                 platform::UserDefaults& defaults, std::string& error) {
    std::unique_ptr<BNWebServer> server(
        new BNWebServer(settings, std::move(model), std::move(station), std::move(records), runLoop, defaults));
    server->http_ = BNHttpServer::start(
        *settings.listener, [raw = server.get()](const BNHttpRequest& request) { return raw->answer(request); }, error,
        settings.limits);
    if (!server->http_) return nullptr;
    server->follow();
    BNLog(1, "-[BNWebServer start]", "serving the meter at http://%@/\n", settings.listener->where().authority());
    return server;
}

BNWebServer::BNWebServer(BNWebSettings settings, std::shared_ptr<BNDisplayModel> model,
                         std::shared_ptr<BNStation> station, std::shared_ptr<BNStationRecords> records,
                         platform::RunLoop& runLoop, platform::UserDefaults& defaults)
    : token_(std::move(settings.token)),
      allowedHosts_(std::move(settings.allowedHosts)),
      model_(std::move(model)),
      station_(std::move(station)),
      records_(std::move(records)),
      runLoop_(runLoop),
      remoteControl_(model_, runLoop, defaults) {}

BNWebServer::~BNWebServer() {
    records_->removeObserver(this);
    if (qsoLog_) qsoLog_->removeObserver(this);
}

void BNWebServer::showQsos(BNQsoLog& log) {
    qsoLog_ = &log;
    log.addDidChangeObserver(this, kBNPropertyQso, [this] {
        http_->broadcast("event: qso\ndata: " + BNQsoJsonText(qsoLog_->recent().back()) + "\n\n");
    });
}

double BNWebServer::now() const { return platform::nanosecondsToSeconds(runLoop_.now()); }

// A page hears every record: each has the time of its reading.
void BNWebServer::follow() {
    records_->addObserver(this, [this](const BNStationRecord&) { changed(); });
}

// Answers come from the last record, never from the live objects: each
// text is made when first asked for, once for every client, and kept while
// its record is the last.
const std::string& BNWebServer::textOfLast(KeptText& kept,
                                           const std::function<std::string(const BNStationRecord&)>& render) {
    if (kept.record != records_->last()) {
        kept.record = records_->last();
        kept.text = render(*kept.record);
    }
    return kept.text;
}

void BNWebServer::changed() {
    if (eventStreamCount() == 0 || eventTimer_.isPending()) return;
    const double due = lastSentSeconds_ ? *lastSentSeconds_ + kShortestEventInterval : now();
    if (due <= now()) {
        sendEvent();
        return;
    }
    eventTimer_ = runLoop_.performAfterDelay(due - now(), [this] { sendEvent(); });
}

void BNWebServer::sendEvent() {
    lastSentSeconds_ = now();
    http_->broadcast(stateEvent());
}

std::string BNWebServer::stateEvent() {
    return textOfLast(eventText_, [](const BNStationRecord& record) {
        return "event: state\ndata: " + BNSnapshotText(record, {{"event", record.event}}) + "\n\n";
    });
}

BNHttpResponse BNWebServer::answer(const BNHttpRequest& request) {
    if (!allowedHosts_.allows(request.host)) return misdirected(request.host);
    const std::string& path = request.path;
    if (path.rfind(kSetPrefix, 0) == 0) return request.method == "POST" ? control(request) : notAllowed("POST");
    const bool known = path == "/" || path == "/api/state" || path == "/api/history" || path == "/api/events" ||
                       path == "/api/qsos" || path == "/metrics";
    if (!known) return text(404, "nothing here: try /, /api/state, /api/history, /api/events, /api/qsos or /metrics");
    if (!isRead(request.method)) return notAllowed("GET, HEAD");
    if (path == "/api/state") return state();
    if (path == "/api/history") return history(request);
    if (path == "/api/events") return events();
    if (path == "/api/qsos") return qsos();
    if (path == "/metrics") return metrics();
    return {.contentType = "text/html; charset=utf-8",
            .body = std::string(BNWebPage()),
            .headers = {{"Cache-Control", "no-cache"},
                        {"Content-Security-Policy",
                         "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                         "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
                         "frame-ancestors 'none'"},
                        {"Referrer-Policy", "no-referrer"}}};
}

// Said once a minute at most: a page elsewhere may ask again and again.
BNHttpResponse BNWebServer::misdirected(const std::string& host) {
    const std::string shown = platform::validUtf8(host.substr(0, 80));
    if (!lastMisdirectedLogSeconds_ || now() - *lastMisdirectedLogSeconds_ >= 60.0) {
        lastMisdirectedLogSeconds_ = now();
        BNLog(1, kLabel, "refusing a request for the host \"%@\": add it to the setting httpAllowedHosts to serve it\n",
              shown);
    }
    return text(421, "this server does not answer to the name \"" + shown +
                         "\": open it by this machine's address or name, or add the name to the setting httpAllowedHosts");
}

BNHttpResponse BNWebServer::state() {
    return json(textOfLast(stateText_, [](const BNStationRecord& record) { return BNSnapshotText(record); }));
}

BNHttpResponse BNWebServer::history(const BNHttpRequest& request) const {
    int minutes = 15;
    if (const auto given = request.query.find("minutes"); given != request.query.end()) {
        const auto parsed = wholeMinutes(given->second);
        if (!parsed) {
            return text(400, "minutes takes a whole number from 1 to 60, not '" + platform::validUtf8(given->second) + "'");
        }
        minutes = *parsed;
    }
    return json(BNHistoryJson(station_->history(), minutes * 60.0, station_->clockSeconds(),
                              std::chrono::system_clock::now()));
}

// The last QSOs, oldest first; empty without WSJT-X.
BNHttpResponse BNWebServer::qsos() const {
    std::string body = "[";
    if (qsoLog_) {
        for (const BNQso& qso : qsoLog_->recent()) {
            if (body.size() > 1) body += ',';
            body += BNQsoJsonText(qso);
        }
    }
    return json(body + "]");
}

BNHttpResponse BNWebServer::events() {
    return {.contentType = "text/event-stream", .body = stateEvent(), .eventStream = true};
}

BNHttpResponse BNWebServer::metrics() {
    const std::string& text =
        textOfLast(metricsText_, [](const BNStationRecord& record) { return BNMetricsText(record, std::nullopt); });
    return {.contentType = "text/plain; version=0.0.4; charset=utf-8",
            .body = mqttConnected_ ? text + BNMqttMetricText(mqttConnected_()) : text};
}

BNHttpResponse BNWebServer::control(const BNHttpRequest& request) {
    const std::string leaf = request.path.substr(kSetPrefix.size());
    if (!token_) {
        return text(403, "remote control is off: start with --http-token-file FILE or BRINTLE_HTTP_TOKEN to allow it");
    }
    if (!BNBearerTokenMatches(request.authorization, *token_)) {
        BNLog(1, kLabel, "refusing the web command \"set/%@\": %@\n", platform::validUtf8(leaf),
              request.authorization.empty() ? std::string("no token") : std::string("a wrong token"));
        BNHttpResponse refusal = text(401, "a command needs the header \"Authorization: Bearer <token>\"");
        refusal.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"brintle-control\"");
        return refusal;
    }
    const std::string value = trimmed(request.body);
    if (value.size() > kLongestCommandValue) {
        BNLog(1, kLabel, "ignoring the web command \"set/%@\": its value is longer than 64 bytes\n",
              platform::validUtf8(leaf));
        return text(400, "the value is longer than 64 bytes");
    }
    if (leaf == "acknowledge") {
        // As MQTT's set/acknowledge: whatever the value, the standing trip.
        if (station_->acknowledgeTrip()) return text(200, "the trip is acknowledged");
        BNLog(1, kLabel, "set/acknowledge: there is no trip to acknowledge\n");
        return text(409, "there is no trip to acknowledge");
    }
    const auto result = remoteControl_.handle(leaf, value);
    switch (result.outcome) {
        case BNRemoteControl::Outcome::obeyed:
        case BNRemoteControl::Outcome::unchanged: return text(200, result.message);
        case BNRemoteControl::Outcome::waiting: return text(202, result.message);
        case BNRemoteControl::Outcome::refused: return text(400, result.message);
        case BNRemoteControl::Outcome::unknownSetting: return text(404, result.message);
    }
    return text(500, "unexpected");
}
