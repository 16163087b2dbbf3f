// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/BNMqttPublisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"
#include "remote/BNCredentialFiles.h"
#include "remote/BNHomeAssistantDiscovery.h"
#include "station/BNQsoJson.h"
#include "station/BNStation.h"

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr double kMaximumBackoffSeconds = 60.0;
// A connection that held this long was no flap: after its loss, trying again
// starts at 1 s. Longer than the longest wait, so that two clients taking one
// id from each other never reset it.
constexpr double kSettledSeconds = 2 * kMaximumBackoffSeconds;
constexpr double kShortestStateInterval = 0.1;  // ten a second at most
// A full socket (a broker that does not read): tried again soon, then less often.
constexpr int kLongestCommandBytes = 64;  // a setting's value is a few characters
constexpr const char* kLabel = "-[BNMqttPublisher connect]";
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";

bool isTls(int rc) { return rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE; }

// What an MQTT string may be: a topic, a client id.
constexpr std::size_t kLongestMqttText = 65535;

bool isMqttText(const std::string& text) {
    return text.size() <= kLongestMqttText &&
           mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) == MOSQ_ERR_SUCCESS;
}

// The bytes of the character that starts with `lead`, in valid UTF-8.
std::size_t utf8SequenceLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

}  // namespace

BNMqttPublisher::BNMqttPublisher(BNMqttSettings settings, std::shared_ptr<BNDisplayModel> model,
                                 std::shared_ptr<BNStation> station, std::shared_ptr<BNStationRecords> records,
                                 platform::RunLoop& runLoop, platform::UserDefaults& defaults)
    : runLoop_(runLoop),
      defaults_(defaults),
      settings_(std::move(settings)),
      model_(std::move(model)),
      station_(std::move(station)),
      records_(std::move(records)) {
    static const bool initialised = (mosquitto_lib_init(), true);
    (void)initialised;
    if (const auto problem = namesProblem(settings_)) {
        BNLog(0, kLabel, "%@; nothing is published\n", *problem);
        return;
    }
    // Made once here, so that a TLS set-up that cannot work is said at once.
    if (const auto problem = makeClient()) {
        BNLog(0, kLabel, "%@: no connection is made to the MQTT broker %@\n", *problem, settings_.url.hostAndPort());
        return;
    }
    clientIsFresh_ = true;
    if (settings_.remoteControl) {
        remoteControl_.emplace(model_, runLoop_, defaults_);
    }

    records_->addObserver(&observerToken_, [this](const BNStationRecord& record) { recordTaken(record); });
    housekeepingTimer_ = runLoop_.performAfterDelay(1.0, [this] { housekeeping(); });
    connect();
}

BNMqttPublisher::~BNMqttPublisher() {
    records_->removeObserver(&observerToken_);
    if (qsoLog_) qsoLog_->removeObserver(&observerToken_);
    if (client_ == nullptr) return;
    mosquitto_disconnect_callback_set(client_, nullptr);  // an end, not a loss
    if (isConnected()) {
        // Past any older message still waiting: the last word.
        const std::string availability = topic("availability");
        mosquitto_publish(client_, nullptr, availability.c_str(), 7, "offline", 1, true);
        mosquitto_disconnect(client_);
        flushWrites();
    }
    dropClient();
}

std::string BNMqttPublisher::topic(const std::string& leaf) const { return topicUnder(settings_, leaf); }

std::string BNMqttPublisher::topicUnder(const BNMqttSettings& settings, const std::string& leaf) {
    return settings.url.prefix + "/" + settings.meterId + "/" + leaf;
}

std::string BNMqttPublisher::clientId(const BNMqttSettings& settings) { return "brintle-control-" + settings.meterId; }

std::optional<std::string> BNMqttPublisher::namesProblem(const BNMqttSettings& settings) {
    std::vector<std::pair<std::string, bool>> topics;  // topic, whether a subscription
    for (const char* leaf : {"state", "availability", "alarm", "drift", "qso"}) topics.emplace_back(topicUnder(settings, leaf), false);
    topics.emplace_back(topicUnder(settings, "set/#"), true);
    for (const auto& message : BNHomeAssistantDiscovery::messages(settings.discoveryPrefix, settings.meterId,
                                                                  topicUnder(settings, ""), std::nullopt)) {
        topics.emplace_back(message.topic, false);
    }
    for (const auto& [topic, subscription] : topics) {
        if (topic.size() > kLongestMqttText) {
            return "the MQTT topic " + platform::quotedForLine(topic) + " would be " + std::to_string(topic.size()) +
                   " bytes long, more than MQTT allows (65,535): shorten the topic prefix or the meter id (mqttMeterId)";
        }
        const int rc = subscription ? mosquitto_sub_topic_check2(topic.data(), topic.size())
                                    : mosquitto_pub_topic_check2(topic.data(), topic.size());
        if (rc != MOSQ_ERR_SUCCESS || !isMqttText(topic)) {
            return "the MQTT topic " + platform::quotedForLine(topic) + " holds '+', '#' or a character MQTT does not allow";
        }
    }
    const std::string id = clientId(settings);
    if (!isMqttText(id)) {
        return "the MQTT client id " + platform::quotedForLine(id) + " is too long or holds a character MQTT does not allow";
    }
    return std::nullopt;
}

// The last component of the path, each character a topic level may not hold
// ('+', '#', a control character, a byte that is not UTF-8) made '_'.
std::string BNMqttPublisher::meterIdForPort(const std::string& port) {
    const std::string name = platform::validUtf8(port.substr(port.find_last_of('/') + 1));
    std::string id;
    for (std::size_t at = 0; at < name.size();) {
        const std::string character = name.substr(at, utf8SequenceLength(name[at]));
        at += character.size();
        id += character == "+" || character == "#" || !isMqttText(character) ? "_" : character;
    }
    return id.empty() ? "meter" : id;
}

// A fresh client for each attempt, so that nothing an earlier connection
// left unsent (libmosquitto keeps unacknowledged messages across
// reconnections) piles up. It speaks as it was asked to: with TLS when the
// address says mqtts, or not at all. Why not, when it cannot be made so.
std::optional<std::string> BNMqttPublisher::makeClient() {
    dropClient();
    client_ = mosquitto_new(clientId(settings_).c_str(), true, this);
    if (client_ == nullptr) return "cannot make an MQTT client: " + std::string(std::strerror(errno));
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, speaksMqtt5_ ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    std::optional<std::string> problem;
    if (settings_.url.tls) problem = tlsProblem();
    if (!problem && !settings_.url.user.empty() &&
        mosquitto_username_pw_set(client_, settings_.url.user.c_str(),
                                  settings_.password ? settings_.password->c_str() : nullptr) != MOSQ_ERR_SUCCESS) {
        problem = "the MQTT user name or password cannot be used";
    }
    const std::string availability = topic("availability");
    if (!problem && mosquitto_will_set(client_, availability.c_str(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS) {
        problem = "the broker's last will cannot be set on " + availability;
    }
    if (problem) {
        dropClient();
        return problem;
    }
    if (speaksMqtt5_) askForSmallPackets();
    mosquitto_connect_callback_set(client_, &BNMqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(client_, &BNMqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(client_, &BNMqttPublisher::onPublish);
    mosquitto_log_callback_set(client_, &BNMqttPublisher::onLog);
    mosquitto_message_callback_set(client_, &BNMqttPublisher::onMessage);
    return std::nullopt;
}

// Why TLS cannot be set up; none when it is. libmosquitto would otherwise
// carry on in plain text, user name and password readable on the wire.
std::optional<std::string> BNMqttPublisher::tlsProblem() {
    if (settings_.caFile) {
        if (auto problem = BNCredentialFiles::caFileProblem(*settings_.caFile)) return problem;
    }
    const int rc = mosquitto_tls_set(client_, settings_.caFile ? settings_.caFile->c_str() : nullptr,
                                     settings_.caFile ? nullptr : kSystemCaFolder, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) return std::nullopt;
    return "TLS cannot be set up: " + std::string(mosquitto_strerror(rc));
}

// The largest packet the broker may send us is a command: its topic, a value
// of at most 64 bytes, and room for a setting's name, the protocol's own bytes
// and properties. A larger command is then dropped by the broker, never
// held here (a 200 MB one took 400 MB).
void BNMqttPublisher::askForSmallPackets() {
    const auto largest = static_cast<std::uint32_t>(topic("set/").size() + kLongestCommandBytes + 512);
    mosquitto_property* properties = nullptr;
    mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, largest);
    // libmosquitto sends the CONNECT properties given to mosquitto_connect_bind_v5
    // with every connection of this client, but has no call that takes them
    // without blocking until the broker answers: given with no host, they are
    // kept, and nothing is connected.
    mosquitto_connect_bind_v5(client_, nullptr, 0, kKeepAliveSeconds, nullptr, properties);
    mosquitto_property_free_all(&properties);
}

void BNMqttPublisher::dropClient() {
    if (client_ == nullptr) return;
    stopWatching();
    writeWatch_.cancel();
    mosquitto_destroy(client_);
    client_ = nullptr;
    outgoing_.clear();
    waitingTimer_.cancel();
}

// Each attempt resolves the broker's name off the run loop first.
void BNMqttPublisher::connect() {
    lookup_ = std::make_unique<platform::HostLookup>(
        settings_.url.host, [this](const std::vector<std::string>& addresses, const std::string& error) {
            if (addresses.empty()) {
                cannotConnect(Trouble::unreachable, error);
            } else if (settings_.url.tls) {
                // TLS checks the certificate against the name, which libmosquitto
                // then looks up again: the name server has just answered for it.
                connectTo({settings_.url.host});
            } else {
                connectTo(addresses);
            }
        });
}

// Like libmosquitto with a name: the next address when one is refused at once.
void BNMqttPublisher::connectTo(const std::vector<std::string>& addresses) {
    if (!std::exchange(clientIsFresh_, false)) {
        if (const auto problem = makeClient()) {
            cannotConnect(settings_.url.tls ? Trouble::tls : Trouble::unreachable, *problem);
            return;
        }
    }
    int rc = MOSQ_ERR_INVAL;
    int error = 0;
    libraryError_.clear();
    for (const auto& address : addresses) {
        rc = mosquitto_connect_async(client_, address.c_str(), settings_.url.port, kKeepAliveSeconds);
        error = errno;
        if (rc == MOSQ_ERR_SUCCESS) break;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        cannotConnect(isTls(rc) ? Trouble::tls : Trouble::unreachable, failure(rc, error));
        return;
    }
    phase_ = Phase::connecting;
    watchSocket();
    flushWrites();
}

void BNMqttPublisher::cannotConnect(Trouble trouble, const std::string& why) {
    phase_ = Phase::waiting;
    forgetFlaps();
    say(trouble, "cannot reach the MQTT broker " + settings_.url.hostAndPort() + ": " + why);
    scheduleReconnect();
}

void BNMqttPublisher::scheduleReconnect() {
    if (reconnectTimer_.isPending()) return;
    reconnectTimer_ = runLoop_.performAfterDelay(backoffSeconds_, [this] { connect(); });
    backoffSeconds_ = std::min(backoffSeconds_ * 2.0, kMaximumBackoffSeconds);
}

void BNMqttPublisher::watchSocket() {
    const int fd = client_ != nullptr ? mosquitto_socket(client_) : -1;
    if (fd < 0 || watch_) return;
    watch_ = runLoop_.watchDescriptor(fd, [this](platform::DescriptorEvents) {
        watch_.reset();
        socketReadable();
    });
}

void BNMqttPublisher::stopWatching() {
    if (!watch_) return;
    runLoop_.removeWatch(*watch_);
    watch_.reset();
}

void BNMqttPublisher::socketReadable() {
    const int rc = mosquitto_loop_read(client_, 1);
    const int error = errno;
    obeyCommands();
    if (rc != MOSQ_ERR_SUCCESS) {
        errno = error;
        disconnected(rc);
        return;
    }
    watchSocket();
    flushWrites();
}

void BNMqttPublisher::flushWrites() {
    if (insideCallback_) return;  // socketReadable flushes once loop_read is done
    writeWatch_.cancel();
    if (client_ == nullptr || mosquitto_socket(client_) < 0) return;
    for (int round = 0; round < 16 && mosquitto_want_write(client_); ++round) {
        if (mosquitto_loop_write(client_, 1) != MOSQ_ERR_SUCCESS) break;
    }
    if (!mosquitto_want_write(client_) || mosquitto_socket(client_) < 0) return;
    // A full socket buffer, or a connection still being made: on with room.
    writeWatch_.watchForWriting(runLoop_, mosquitto_socket(client_), [this](platform::DescriptorEvents) { flushWrites(); });
}

void BNMqttPublisher::housekeeping() {
    housekeepingTimer_ = runLoop_.performAfterDelay(1.0, [this] { housekeeping(); });
    if (client_ == nullptr || mosquitto_socket(client_) < 0) return;
    if (const int rc = mosquitto_loop_misc(client_); rc != MOSQ_ERR_SUCCESS) {
        disconnected(rc);
        return;
    }
    flushWrites();
}

// libmosquitto calls these from inside its loop functions and publish,
// holding its own locks: nothing in them may call the loop functions (it
// would deadlock); what they publish is written when the loop function has
// returned.
void BNMqttPublisher::onConnect(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<BNMqttPublisher*>(self);
    publisher->insideCallback_ = true;
    publisher->connected(rc);
    publisher->insideCallback_ = false;
}

void BNMqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<BNMqttPublisher*>(self);
    publisher->insideCallback_ = true;
    publisher->disconnected(rc);
    publisher->insideCallback_ = false;
}

// A message at most once (QoS 0) is out when written, at least once (QoS 1)
// when the broker has acknowledged it.
void BNMqttPublisher::onPublish(mosquitto*, void* self, int mid) { static_cast<BNMqttPublisher*>(self)->sent(mid); }

void BNMqttPublisher::onMessage(mosquitto*, void* self, const struct mosquitto_message* message) {
    auto* publisher = static_cast<BNMqttPublisher*>(self);
    if (message->topic == publisher->homeAssistantStatusTopic()) {
        // Its birth message: it has forgotten the devices.
        const std::string_view payload(static_cast<const char*>(message->payload),
                                       static_cast<std::size_t>(std::max(message->payloadlen, 0)));
        if (payload == "online") publisher->homeAssistantRestarted_ = true;
        return;
    }
    if (message->retain) {
        // A command kept by the broker would be obeyed again at every start.
        BNLog(1, kLabel, "ignoring the retained remote command on %@: send commands without the retain flag\n",
              platform::validUtf8(message->topic));
        return;
    }
    // Cut short, "0000...01" would read as another value: dropped whole.
    if (message->payloadlen > kLongestCommandBytes) {
        BNLog(1, kLabel, "ignoring the remote command on %@: its %d bytes are more than a setting's value can be (%d)\n",
              platform::validUtf8(message->topic), message->payloadlen, kLongestCommandBytes);
        return;
    }
    publisher->commands_.emplace_back(message->topic, std::string(static_cast<const char*>(message->payload),
                                                                  static_cast<std::size_t>(std::max(message->payloadlen, 0))));
}

// Obeyed outside libmosquitto's callbacks: a command changes the model,
// whose notices publish the new state.
void BNMqttPublisher::obeyCommands() {
    if (std::exchange(homeAssistantRestarted_, false)) {
        publishDiscovery();
        published_.reset();
        taken_.reset();
        stateMayHaveChanged();
    }
    const std::string prefix = topic("set/");
    for (auto& [topic, payload] : std::exchange(commands_, {})) {
        if (!remoteControl_ || !topic.starts_with(prefix)) continue;
        const std::string leaf = topic.substr(prefix.size());
        if (leaf == "acknowledge") {
            if (!station_->acknowledgeTrip()) {
                BNLog(1, "-[BNMqttPublisher obeyCommands]", "set/acknowledge: there is no trip to acknowledge\n");
            }
        } else {
            remoteControl_->handle(leaf, payload);
        }
    }
}

void BNMqttPublisher::connected(int rc) {
    if (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION && speaksMqtt5_) {
        speaksMqtt5_ = false;
        const char* consequence = settings_.remoteControl
                                      ? ": it cannot be asked to hold back remote commands too large for a setting, "
                                        "which are then read whole before they are dropped"
                                      : "";
        BNLog(settings_.remoteControl ? 0 : 1, kLabel, "the MQTT broker %@ has no MQTT 5, so MQTT 3.1.1 is spoken%@\n",
              settings_.url.hostAndPort(), std::string(consequence));
        phase_ = Phase::waiting;
        stopWatching();
        scheduleReconnect();
        return;
    }
    if (rc != 0) {
        phase_ = Phase::waiting;
        forgetFlaps();
        stopWatching();
        say(Trouble::refused, "the MQTT broker " + settings_.url.hostAndPort() + " refused the connection: " +
            (speaksMqtt5_ ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc)));
        scheduleReconnect();
        return;  // the broker closes the connection
    }
    phase_ = Phase::connected;
    connectedSinceSeconds_ = nowSeconds();
    if (std::exchange(lostSoon_, false)) ++flaps_;  // lost soon after it was made, and back at the first attempt
    if (said_ == Trouble::takenOver) {
        // Maybe only until the other client takes it back: said when that stops.
        BNLog(1, kLabel, "connected to the MQTT broker %@ again\n", settings_.url.hostAndPort());
    } else if (said_ != Trouble::none) {
        BNLog(0, kLabel, "connected to the MQTT broker %@%@\n", settings_.url.hostAndPort(),
              std::string(everConnected_ ? " again" : ""));
        said_ = Trouble::none;
    }
    everConnected_ = true;
    mosquitto_subscribe(client_, nullptr, homeAssistantStatusTopic().c_str(), 1);
    if (remoteControl_) mosquitto_subscribe(client_, nullptr, topic("set/#").c_str(), 1);
    publishRetained();
}

// libmosquitto may tell of one loss twice (its callback, then a loop
// function's result): only the first counts.
void BNMqttPublisher::disconnected(int rc) {
    const int error = errno;
    if (phase_ == Phase::waiting) return;
    const bool was = isConnected();
    phase_ = Phase::waiting;
    stopWatching();
    const bool settled = was && nowSeconds() - connectedSinceSeconds_ >= kSettledSeconds;
    if (settled) {
        backoffSeconds_ = 1.0;
        forgetFlaps();
        if (said_ == Trouble::takenOver) said_ = Trouble::none;  // long enough ago to be said again
    }
    const std::string retrying = "; trying again after 1 s, doubling to 60 s";
    if (rc == MQTT_RC_SESSION_TAKEN_OVER) {
        say(Trouble::takenOver, "another client uses the MQTT client id " + clientId(settings_) + " on " +
                                    settings_.url.hostAndPort() +
                                    ", and the broker gives the connection to whichever came last: give each meter "
                                    "its own mqttMeterId" + retrying);
    } else if (was && !settled && flaps_ >= 1) {
        // A broker without MQTT 5, or one that does not say why (mosquitto before 2.0.15).
        say(Trouble::takenOver, "the MQTT broker " + settings_.url.hostAndPort() +
                                    " keeps closing the connection soon after taking it: another client may use "
                                    "the client id " + clientId(settings_) +
                                    " (give each meter its own mqttMeterId), or the broker's log says why" + retrying);
    } else if (was) {
        lostSoon_ = !settled;
        say(Trouble::unreachable, "lost the MQTT broker " + settings_.url.hostAndPort() +
            "; the meter goes on, and the connection is tried again");
    } else {
        forgetFlaps();
        say(isTls(rc) ? Trouble::tls : Trouble::unreachable,
            "cannot reach the MQTT broker " + settings_.url.hostAndPort() + ": " + failure(rc, error));
    }
    scheduleReconnect();
}

// An attempt that failed tells of a broker that was down or refusing, not of
// one handing our session to another client.
void BNMqttPublisher::forgetFlaps() {
    flaps_ = 0;
    lostSoon_ = false;
}

// `error` is errno as libmosquitto left it, taken before anything could change
// it. For TLS, the first error libmosquitto logged names the cause (a CA file
// that holds no certificate, a certificate that does not verify).
std::string BNMqttPublisher::failure(int rc, int error) const {
    if (isTls(rc)) {
        return "the TLS handshake failed" + (libraryError_.empty() ? "" : " (" + libraryError_ + ")") +
               ": is the broker's certificate signed by a CA in the system's store, or in --mqtt-ca-file, and made "
               "out to this host name?";
    }
    return rc == MOSQ_ERR_ERRNO ? std::strerror(error) : mosquitto_strerror(rc);
}

void BNMqttPublisher::onLog(mosquitto*, void* self, int level, const char* text) {
    auto* publisher = static_cast<BNMqttPublisher*>(self);
    if (level != MOSQ_LOG_ERR || !publisher->libraryError_.empty()) return;
    std::string line = platform::validUtf8(text);
    if (line.starts_with("Error: ")) line.erase(0, 7);
    publisher->libraryError_ = line;
}

// At level 0, once for each change of what is wrong, not at every attempt.
void BNMqttPublisher::say(Trouble trouble, const std::string& line) {
    if (trouble == said_) return;
    BNLog(0, kLabel, "%@\n", line);
    said_ = trouble;
}

void BNMqttPublisher::sent(int mid) {
    for (auto& [topic, outgoing] : outgoing_) {
        if (!outgoing.inFlight || outgoing.mid != mid) continue;
        outgoing.inFlight = false;
        // Not from inside libmosquitto's callback.
        if (outgoing.waiting && !waitingTimer_.isPending()) {
            waitingTimer_ = runLoop_.performAfterDelay(0.0, [this] { sendWaiting(); });
        }
        return;
    }
}

void BNMqttPublisher::sendWaiting() {
    for (auto& [topic, outgoing] : outgoing_) {
        if (!outgoing.inFlight && outgoing.waiting) send(topic, outgoing, *std::exchange(outgoing.waiting, std::nullopt));
    }
}

void BNMqttPublisher::publishDiscovery() {
    for (const auto& message : BNHomeAssistantDiscovery::messages(settings_.discoveryPrefix, settings_.meterId,
                                                                  topic(""), records_->last()->values.version)) {
        publish(message.topic, {message.payload, true, 1});
    }
}

void BNMqttPublisher::publishQsos(BNQsoLog& log) {
    qsoLog_ = &log;
    log.addDidChangeObserver(&observerToken_, kBNPropertyQso, [this] {
        publish(topic("qso"), {BNQsoJsonText(qsoLog_->recent().back()), false, 1});
    });
}

// What changed beside the state: the retained topics, and the discovery with the version.
void BNMqttPublisher::recordTaken(const BNStationRecord& record) {
    const BNSnapshotValues& now = record.values;
    if (seen_) {
        const BNSnapshotValues& before = seen_->values;
        if (now.version != before.version) publishDiscovery();
        if (now.alarms != before.alarms || now.trip != before.trip) publishAlarm();
        if (now.drift != before.drift) publishDrift();
    }
    seen_ = records_->last();
    stateMayHaveChanged();
}

// A trip outranks the alarm it comes with.
void BNMqttPublisher::publishAlarm() {
    const BNSnapshotValues& values = records_->last()->values;
    publish(topic("alarm"), {values.trip ? "TRIP" : !values.alarms.empty() ? "ON" : "OFF", true, 1});
}

// Retained, as the alarm: a Home Assistant that restarts sees it at once.
void BNMqttPublisher::publishDrift() {
    publish(topic("drift"), {records_->last()->values.drift.empty() ? "OFF" : "ON", true, 1});
}

void BNMqttPublisher::publishRetained() {
    publishDiscovery();
    publish(topic("availability"), {"online", true, 1});
    publishAlarm();
    publishDrift();
    published_.reset();
    taken_.reset();
    publishState();
}

void BNMqttPublisher::stateMayHaveChanged() {
    if (!isConnected()) return;
    const auto& record = records_->last();
    const BNStationRecord* last = taken_ ? taken_.get() : published_.get();
    if (last != nullptr && last->values == record->values) return;
    taken_ = record;
    if (statePublish_.isPending()) return;
    const double wait = lastStateSeconds_ + kShortestStateInterval - nowSeconds();
    if (wait <= 0.0) {
        publishState();
    } else {
        // Coalesced: the last record taken goes out.
        statePublish_ = runLoop_.performAfterDelay(wait, [this] { publishState(); });
    }
}

void BNMqttPublisher::publishState() {
    if (!isConnected()) return;
    const std::shared_ptr<const BNStationRecord> record = taken_ ? std::exchange(taken_, nullptr) : records_->last();
    published_ = record;
    // At most once: the next state replaces it anyway.
    publish(topic("state"), {BNSnapshotText(*record), true, 0});
    lastStateSeconds_ = nowSeconds();
}

// While the topic's last message is not out yet (a broker that does not
// read), this one waits, replacing any other waiting: the queue never grows.
void BNMqttPublisher::publish(const std::string& topic, Message message) {
    if (!isConnected()) return;
    auto& outgoing = outgoing_[topic];
    if (outgoing.inFlight) {
        outgoing.waiting = std::move(message);
        return;
    }
    send(topic, outgoing, message);
}

void BNMqttPublisher::send(const std::string& topic, Outgoing& outgoing, const Message& message) {
    // The message id is set before libmosquitto can tell that the message is out.
    outgoing.inFlight = true;
    if (mosquitto_publish(client_, &outgoing.mid, topic.c_str(), static_cast<int>(message.payload.size()),
                          message.payload.data(), message.qos, message.retain) != MOSQ_ERR_SUCCESS) {
        outgoing.inFlight = false;
    }
    flushWrites();
}
