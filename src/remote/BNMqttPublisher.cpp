#include "remote/BNMqttPublisher.h"

#include <mosquitto.h>

#include <any>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/IsoTime.h"
#include "platform/NotificationCenter.h"
#include "platform/Utf8.h"
#include "protocol/BNProtocol.h"
#include "remote/BNHomeAssistantDiscovery.h"

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr double kMaximumBackoffSeconds = 60.0;
constexpr double kShortestStateInterval = 0.1;  // ten a second at most
constexpr const char* kLabel = "-[BNMqttPublisher connect]";

std::string reasonFor(int rc) {
    if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) {
        return "the TLS handshake failed (is the broker's certificate signed by a CA in the system's store, "
               "or in --mqtt-ca-file, and made out to this host name?)";
    }
    return rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
}

double nowSeconds() { return platform::nanosecondsToSeconds(platform::RunLoop::main().now()); }

// What an MQTT string may be: a topic, a client id.
constexpr std::size_t kLongestMqttText = 65535;

bool isMqttText(const std::string& text) {
    return text.size() <= kLongestMqttText &&
           mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) == MOSQ_ERR_SUCCESS;
}

// A long name in a one-line message: its start, valid UTF-8.
std::string shortened(const std::string& text) {
    constexpr std::size_t kShown = 60;
    // Appended, not "'" + text: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
    std::string quoted(1, '\'');
    if (text.size() <= kShown) return quoted.append(platform::validUtf8(text)).append("'");
    const std::string start = text.substr(0, platform::validUtf8PrefixLength(text.substr(0, kShown)));
    return quoted.append(platform::validUtf8(start)).append("...'");
}

// The bytes of the character that starts with `lead`, in valid UTF-8.
std::size_t utf8SequenceLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

}  // namespace

BNMqttPublisher::BNMqttPublisher(BNMqttSettings settings, std::shared_ptr<BNDisplayModel> model,
                                 std::shared_ptr<BNSerialControl> link, std::shared_ptr<BNStation> station)
    : settings_(std::move(settings)), model_(std::move(model)), link_(std::move(link)), station_(std::move(station)) {
    static const bool initialised = (mosquitto_lib_init(), true);
    (void)initialised;
    if (const auto problem = namesProblem(settings_)) {
        BNLog(0, kLabel, "%@; nothing is published\n", *problem);
        return;
    }
    client_ = mosquitto_new(clientId(settings_).c_str(), true, this);
    if (client_ == nullptr) {
        BNLog(0, kLabel, "cannot make an MQTT client: %@; nothing is published\n", std::string(std::strerror(errno)));
        return;
    }
    mosquitto_connect_callback_set(client_, &BNMqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(client_, &BNMqttPublisher::onDisconnect);
    if (settings_.remoteControl) {
        remoteControl_.emplace(model_, platform::RunLoop::main(), platform::UserDefaults::standard());
        mosquitto_message_callback_set(client_, &BNMqttPublisher::onMessage);
    }
    const std::string availability = topic("availability");
    mosquitto_will_set(client_, availability.c_str(), 7, "offline", 1, true);
    if (!settings_.url.user.empty()) {
        mosquitto_username_pw_set(client_, settings_.url.user.c_str(),
                                  settings_.password ? settings_.password->c_str() : nullptr);
    }
    if (settings_.url.tls) {
        mosquitto_tls_set(client_, settings_.caFile ? settings_.caFile->c_str() : nullptr,
                          settings_.caFile ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr);
    }

    auto& center = platform::NotificationCenter::defaultCenter();
    // The readings once per finished cycle; what replies outside the cycle change, as it changes.
    model_->addPollCycleObserver(&observerToken_, [this](const BNPollCycle&) { stateMayHaveChanged(); });
    for (const char* key : {kBNPropertyForwardMaxValue, kBNPropertyCurrentRange, kBNPropertyLedType,
                            kBNPropertySerialType, kBNPropertyLedDecayRate, kBNPropertyRangeDropRate}) {
        model_->addDidChangeObserver(&observerToken_, key, [this] { stateMayHaveChanged(); });
    }
    station_->addDidChangeObserver(&observerToken_, kBNPropertyReversed, [this] { stateMayHaveChanged(); });
    for (const char* name : {kBNSerialControlScanningNotification, kBNSerialControlConnectedNotification,
                             kBNSerialControlDisconnectedNotification}) {
        center.addObserver(&observerToken_, name, [this](const platform::Notification&) { stateMayHaveChanged(); });
    }
    // The device's firmware version, once the meter has said it.
    model_->addDidChangeObserver(&observerToken_, kBNPropertyVersion, [this] {
        publishDiscovery();
        stateMayHaveChanged();
    });
    station_->addDidChangeObserver(&observerToken_, kBNPropertyAlarm, [this] {
        publish(topic("alarm"), station_->alarm() ? "ON" : "OFF", true);
        stateMayHaveChanged();
    });
    housekeepingTimer_ = platform::RunLoop::main().performAfterDelay(1.0, [this] { housekeeping(); });
    connect();
}

BNMqttPublisher::~BNMqttPublisher() {
    platform::NotificationCenter::defaultCenter().removeObserver(&observerToken_);
    station_->removeObserver(&observerToken_);
    model_->removeObserver(&observerToken_);
    model_->removePollCycleObserver(&observerToken_);
    if (client_ == nullptr) return;
    mosquitto_disconnect_callback_set(client_, nullptr);  // an end, not a loss
    if (connected_) {
        publish(topic("availability"), "offline", true);
        mosquitto_disconnect(client_);
        flushWrites();
    }
    if (watch_) platform::RunLoop::main().removeWatch(*watch_);
    mosquitto_destroy(client_);
}

std::string BNMqttPublisher::topic(const std::string& leaf) const { return topicUnder(settings_, leaf); }

std::string BNMqttPublisher::topicUnder(const BNMqttSettings& settings, const std::string& leaf) {
    return settings.url.prefix + "/" + settings.meterId + "/" + leaf;
}

std::string BNMqttPublisher::clientId(const BNMqttSettings& settings) { return "brintle-control-" + settings.meterId; }

std::optional<std::string> BNMqttPublisher::namesProblem(const BNMqttSettings& settings) {
    std::vector<std::pair<std::string, bool>> topics;  // topic, whether a subscription
    for (const char* leaf : {"state", "availability", "alarm"}) topics.emplace_back(topicUnder(settings, leaf), false);
    topics.emplace_back(topicUnder(settings, "set/#"), true);
    for (const auto& message : BNHomeAssistantDiscovery::messages(settings.discoveryPrefix, settings.meterId,
                                                                  topicUnder(settings, ""), std::nullopt)) {
        topics.emplace_back(message.topic, false);
    }
    for (const auto& [topic, subscription] : topics) {
        if (topic.size() > kLongestMqttText) {
            return "the MQTT topic " + shortened(topic) + " would be " + std::to_string(topic.size()) +
                   " bytes long, more than MQTT allows (65,535): shorten the topic prefix or the meter id (mqttMeterId)";
        }
        const int rc = subscription ? mosquitto_sub_topic_check2(topic.data(), topic.size())
                                    : mosquitto_pub_topic_check2(topic.data(), topic.size());
        if (rc != MOSQ_ERR_SUCCESS || !isMqttText(topic)) {
            return "the MQTT topic " + shortened(topic) + " holds '+', '#' or a character MQTT does not allow";
        }
    }
    const std::string id = clientId(settings);
    if (!isMqttText(id)) {
        return "the MQTT client id " + shortened(id) + " is too long or holds a character MQTT does not allow";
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

// Each attempt resolves the broker's name off the run loop first.
void BNMqttPublisher::connect() {
    lookup_ = std::make_unique<BNHostLookup>(
        settings_.url.host, [this](const std::vector<std::string>& addresses, const std::string& error) {
            if (addresses.empty()) {
                cannotReach(error);
            } else if (settings_.url.tls) {
                // TLS checks the certificate against the name, which libmosquitto
                // then looks up again: the name server has just answered for it.
                connectTo({settings_.url.host});
            } else {
                connectTo(addresses);
            }
        });
}

void BNMqttPublisher::cannotReach(const std::string& why) {
    if (!lossReported_) {
        BNLog(1, kLabel, "cannot reach the MQTT broker %@: %@\n", settings_.url.hostAndPort(), why);
        lossReported_ = true;
    }
    scheduleReconnect();
}

// Like libmosquitto with a name: the next address when one is refused at once.
void BNMqttPublisher::connectTo(const std::vector<std::string>& addresses) {
    int rc = MOSQ_ERR_INVAL;
    for (const auto& address : addresses) {
        rc = mosquitto_connect_async(client_, address.c_str(), settings_.url.port, kKeepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS) break;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        cannotReach(reasonFor(rc));
        return;
    }
    watchSocket();
    flushWrites();
}

void BNMqttPublisher::scheduleReconnect() {
    reconnectTimer_ = platform::RunLoop::main().performAfterDelay(backoffSeconds_, [this] { connect(); });
    backoffSeconds_ = std::min(backoffSeconds_ * 2.0, kMaximumBackoffSeconds);
}

void BNMqttPublisher::watchSocket() {
    const int fd = mosquitto_socket(client_);
    if (fd < 0 || watch_) return;
    watch_ = platform::RunLoop::main().watchDescriptor(fd, [this](platform::DescriptorEvents) {
        watch_.reset();
        socketReadable();
    });
}

void BNMqttPublisher::socketReadable() {
    const int rc = mosquitto_loop_read(client_, 1);
    obeyCommands();
    if (rc != MOSQ_ERR_SUCCESS) {
        disconnected(rc);
        return;
    }
    watchSocket();
    flushWrites();
}

void BNMqttPublisher::flushWrites() {
    if (insideCallback_) return;  // socketReadable flushes once loop_read is done
    writeRetry_.cancel();
    if (mosquitto_socket(client_) < 0) return;
    for (int round = 0; round < 16 && mosquitto_want_write(client_); ++round) {
        if (mosquitto_loop_write(client_, 1) != MOSQ_ERR_SUCCESS) break;
    }
    // A full socket buffer (or a connection still being made): try again shortly.
    if (mosquitto_want_write(client_)) {
        writeRetry_ = platform::RunLoop::main().performAfterDelay(0.01, [this] { flushWrites(); });
    }
}

void BNMqttPublisher::housekeeping() {
    housekeepingTimer_ = platform::RunLoop::main().performAfterDelay(1.0, [this] { housekeeping(); });
    if (mosquitto_socket(client_) < 0) return;
    if (const int rc = mosquitto_loop_misc(client_); rc != MOSQ_ERR_SUCCESS) {
        disconnected(rc);
        return;
    }
    flushWrites();
}

// libmosquitto calls these from inside mosquitto_loop_read, holding its own
// locks: nothing in them may call the loop functions (it would deadlock);
// what they publish is written when loop_read has returned.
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

void BNMqttPublisher::onMessage(mosquitto*, void* self, const struct mosquitto_message* message) {
    auto* publisher = static_cast<BNMqttPublisher*>(self);
    constexpr int kLongestCommand = 64;  // a setting's value is a few characters
    const int length = std::min(message->payloadlen, kLongestCommand);
    if (message->retain) {
        // A command kept by the broker would be obeyed again at every start.
        BNLog(1, kLabel, "ignoring the retained remote command on %@: send commands without the retain flag\n",
              platform::validUtf8(message->topic));
        return;
    }
    publisher->commands_.emplace_back(message->topic, std::string(static_cast<const char*>(message->payload),
                                                                  static_cast<std::size_t>(std::max(length, 0))));
}

// Obeyed outside libmosquitto's callbacks: a command changes the model,
// whose notices publish the new state.
void BNMqttPublisher::obeyCommands() {
    const std::string prefix = topic("set/");
    for (auto& [topic, payload] : std::exchange(commands_, {})) {
        if (remoteControl_ && topic.starts_with(prefix)) remoteControl_->handle(topic.substr(prefix.size()), payload);
    }
}

void BNMqttPublisher::connected(int rc) {
    if (rc != 0) {
        BNLog(1, kLabel, "the MQTT broker %@ refused the connection: %@\n", settings_.url.host,
              std::string(mosquitto_connack_string(rc)));
        lossReported_ = true;
        return;  // the broker closes the connection; trying again follows
    }
    if (lossReported_ || everConnected_) {
        BNLog(1, kLabel, "connected to the MQTT broker %@ again\n", settings_.url.hostAndPort());
    }
    connected_ = true;
    everConnected_ = true;
    lossReported_ = false;
    backoffSeconds_ = 1.0;
    if (remoteControl_) mosquitto_subscribe(client_, nullptr, topic("set/#").c_str(), 1);
    publishRetained();
}

void BNMqttPublisher::disconnected(int rc) {
    const bool was = connected_;
    connected_ = false;
    if (watch_) {
        platform::RunLoop::main().removeWatch(*watch_);
        watch_.reset();
    }
    if (was && !lossReported_) {
        BNLog(1, kLabel, "lost the MQTT broker %@; the meter goes on, and the connection is tried again\n",
              settings_.url.hostAndPort());
        lossReported_ = true;
    }
    if (!was && !lossReported_) {  // the connection was never made
        cannotReach(reasonFor(rc));
        return;
    }
    if (!reconnectTimer_.isPending()) scheduleReconnect();
}

void BNMqttPublisher::publishDiscovery() {
    for (const auto& message : BNHomeAssistantDiscovery::messages(settings_.discoveryPrefix, settings_.meterId,
                                                                  topic(""), model_->version())) {
        publish(message.topic, message.payload, true);
    }
}

void BNMqttPublisher::publishRetained() {
    publishDiscovery();
    publish(topic("availability"), "online", true);
    publish(topic("alarm"), station_->alarm() ? "ON" : "OFF", true);
    published_.reset();
    publishState();
}

void BNMqttPublisher::stateMayHaveChanged() {
    if (!connected_ || statePublish_.isPending()) return;
    if (published_ && *published_ == BNSnapshotValuesOf(*model_, *link_, *station_)) return;
    const double wait = lastStateSeconds_ + kShortestStateInterval - nowSeconds();
    if (wait <= 0.0) {
        publishState();
    } else {
        // Coalesced: the value current when the timer fires goes out.
        statePublish_ = platform::RunLoop::main().performAfterDelay(wait, [this] { publishState(); });
    }
}

void BNMqttPublisher::publishState() {
    if (!connected_) return;
    auto values = BNSnapshotValuesOf(*model_, *link_, *station_);
    const std::string state = BNSnapshotText(*model_, *link_, *station_,
                                             {{"time", platform::isoTimeText(std::chrono::system_clock::now())}});
    // At most once: the next state replaces it anyway, and no acknowledgement wakes us for each.
    publish(topic("state"), state, true, 0);
    published_ = std::move(values);
    lastStateSeconds_ = nowSeconds();
}

void BNMqttPublisher::publish(const std::string& topic, const std::string& payload, bool retain, int qos) {
    if (!connected_) return;
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
    flushWrites();
}
