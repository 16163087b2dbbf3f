#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/RunLoop.h"
#include "remote/BNHostLookup.h"
#include "remote/BNMqttUrl.h"
#include "remote/BNRemoteControl.h"
#include "station/BNSnapshot.h"

struct mosquitto;

struct BNMqttSettings {
    BNMqttUrl url;
    std::optional<std::string> password;
    std::string meterId = "meter";
    std::string discoveryPrefix = "homeassistant";
    std::optional<std::string> caFile;  // mqtts without it: the system's CA store
    bool remoteControl = false;          // obey <prefix>/<meter id>/set/...
};

// Publishes the meter to an MQTT broker, on the run loop: libmosquitto's
// socket is watched like any other descriptor, with no thread of its own.
// Under <prefix>/<meter id>/: "state" (retained JSON, the headless line's
// keys and values, on change and at most ten times a second, the last value
// always going out), "availability" ("online"/"offline", retained, "offline"
// also the broker's last will) and "alarm" ("ON"/"OFF", retained), and Home
// Assistant discovery under <discovery prefix>/. A lost broker never
// disturbs the meter: it reconnects with backoff (1 s doubling to 60 s),
// logs once when the connection is lost and once when it is back, and
// publishes everything retained again. With remote control on, it also
// obeys what arrives under <prefix>/<meter id>/set/ (see BNRemoteControl).
class BNMqttPublisher {
public:
    BNMqttPublisher(BNMqttSettings settings, std::shared_ptr<BNDisplayModel> model,
                    std::shared_ptr<BNSerialControl> link, std::shared_ptr<BNStation> station);
    BNMqttPublisher(const BNMqttPublisher&) = delete;
    BNMqttPublisher& operator=(const BNMqttPublisher&) = delete;
    // Says "offline" and disconnects cleanly.
    ~BNMqttPublisher();

    std::string topic(const std::string& leaf) const;
    bool isConnected() const { return connected_; }

    // The meter's id from a port path: its last component, as a topic level.
    static std::string meterIdForPort(const std::string& port);
    // Why a broker could not take the names these settings make (every topic
    // with its longest leaf, the discovery topics, the client id), checked by
    // libmosquitto's own rules; none when it could.
    static std::optional<std::string> namesProblem(const BNMqttSettings& settings);

private:
    static std::string topicUnder(const BNMqttSettings& settings, const std::string& leaf);
    static std::string clientId(const BNMqttSettings& settings);
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* message);

    void connect();
    void connectTo(const std::vector<std::string>& addresses);
    void cannotReach(const std::string& why);
    void connected(int rc);
    void disconnected(int rc);
    void scheduleReconnect();
    void watchSocket();
    void socketReadable();
    void flushWrites();
    void obeyCommands();
    void housekeeping();
    void stateMayHaveChanged();
    void publishState();
    void publishDiscovery();
    void publishRetained();
    void publish(const std::string& topic, const std::string& payload, bool retain, int qos = 1);

    BNMqttSettings settings_;
    std::shared_ptr<BNDisplayModel> model_;
    std::shared_ptr<BNSerialControl> link_;
    std::shared_ptr<BNStation> station_;
    std::unique_ptr<BNHostLookup> lookup_;
    std::optional<BNRemoteControl> remoteControl_;
    std::vector<std::pair<std::string, std::string>> commands_;  // arrived, not yet obeyed
    mosquitto* client_ = nullptr;
    bool connected_ = false;
    bool everConnected_ = false;
    bool lossReported_ = false;
    bool insideCallback_ = false;
    double backoffSeconds_ = 1.0;
    std::optional<platform::RunLoop::WatchId> watch_;
    platform::DelayedCall reconnectTimer_, housekeepingTimer_, writeRetry_, statePublish_;
    std::optional<BNSnapshotValues> published_;
    double lastStateSeconds_ = -1.0;
    int observerToken_ = 0;
};
