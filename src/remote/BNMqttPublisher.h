// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DescriptorWatch.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/HostLookup.h"
#include "remote/BNMqttUrl.h"
#include "station/BNQsoLog.h"
#include "station/BNRemoteControl.h"
#include "station/BNSnapshot.h"
#include "station/BNStationRecords.h"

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
// also the broker's last will), "alarm" ("ON"/"OFF", retained), "drift"
// ("ON" while a band's SWR drifts, else "OFF"; retained), and Home
// Assistant discovery under <discovery prefix>/, sent again (with the state)
// when Home Assistant says it has restarted. Each QSO logged goes to "qso"
// (JSON, not retained: an event). With remote control on, it
// also obeys what arrives under <prefix>/<meter id>/set/ (see BNRemoteControl).
//
// An unattended station: a lost or refusing broker never disturbs the meter;
// each attempt is a fresh client, after 1 s doubling to 60 s (the backoff
// starts again only after a connection that held two minutes, so a broker that
// keeps dropping us, or another client taking our id, is not hammered).
// What goes wrong is said at level 0 once per change, and again when the
// broker is back. Each topic holds at most one message that the broker has
// not taken yet: a newer value waits for it and replaces any other waiting,
// so a broker that stops reading never makes the queue grow. It speaks
// MQTT 5 and asks the broker for no packet larger than a command can be
// (falling back to 3.1.1 for a broker that has no MQTT 5).
class BNMqttPublisher {
public:
    // Its timers and the broker's socket run on `runLoop`; remote control
    // keeps what it changes in `defaults`. Both outlive it.
    // It publishes `records`; remote control sets `model`, and a trip is
    // acknowledged on `station`.
    BNMqttPublisher(BNMqttSettings settings, std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNStation> station,
                    std::shared_ptr<BNStationRecords> records, platform::RunLoop& runLoop,
                    platform::UserDefaults& defaults);
    BNMqttPublisher(const BNMqttPublisher&) = delete;
    BNMqttPublisher& operator=(const BNMqttPublisher&) = delete;
    // Says "offline" and disconnects cleanly.
    ~BNMqttPublisher();

    std::string topic(const std::string& leaf) const;
    // Publishes each QSO `log` logs from now on; `log` outlives this.
    void publishQsos(BNQsoLog& log);
    bool isConnected() const { return phase_ == Phase::connected; }

    // The meter's id from a port path: its last component, as a topic level.
    static std::string meterIdForPort(const std::string& port);
    // The client id the broker knows the station by.
    static std::string clientId(const BNMqttSettings& settings);
    // Why a broker could not take the names these settings make (every topic
    // with its longest leaf, the discovery topics, the client id), checked by
    // libmosquitto's own rules; none when it could.
    static std::optional<std::string> namesProblem(const BNMqttSettings& settings);

private:
    enum class Phase { waiting, connecting, connected };
    // What is wrong with the broker, as said once. MQTT 5 tells of another
    // client taking the id; with 3.1.1 (or mosquitto before 2.0.15) the broker
    // simply closes, and only connections that keep ending soon tell of it.
    enum class Trouble { none, unreachable, tls, refused, takenOver };
    struct Message {
        std::string payload;
        bool retain = false;
        int qos = 0;
    };
    // The last message of one topic until the broker has taken it, and the
    // newest one offered meanwhile, which goes out then.
    struct Outgoing {
        int mid = 0;
        bool inFlight = false;
        std::optional<Message> waiting;
    };

    static std::string topicUnder(const BNMqttSettings& settings, const std::string& leaf);
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    std::optional<std::string> makeClient();
    std::optional<std::string> tlsProblem();
    void askForSmallPackets();
    void dropClient();
    void connect();
    void connectTo(const std::vector<std::string>& addresses);
    void cannotConnect(Trouble trouble, const std::string& why);
    void connected(int rc);
    void disconnected(int rc);
    std::string failure(int rc, int error) const;
    void forgetFlaps();
    void say(Trouble trouble, const std::string& line);
    void scheduleReconnect();
    void watchSocket();
    void stopWatching();
    void socketReadable();
    void flushWrites();
    void obeyCommands();
    std::string homeAssistantStatusTopic() const { return settings_.discoveryPrefix + "/status"; }
    void housekeeping();
    void sent(int mid);
    void recordTaken(const BNStationRecord& record);
    void stateMayHaveChanged();
    void publishState();
    void publishAlarm();
    void publishDrift();
    void publishDiscovery();
    void publishRetained();
    void publish(const std::string& topic, Message message);
    void send(const std::string& topic, Outgoing& outgoing, const Message& message);
    void sendWaiting();

    double nowSeconds() const { return platform::nanosecondsToSeconds(runLoop_.now()); }

    platform::RunLoop& runLoop_;
    platform::UserDefaults& defaults_;
    BNMqttSettings settings_;
    std::shared_ptr<BNDisplayModel> model_;
    std::shared_ptr<BNStation> station_;
    std::shared_ptr<BNStationRecords> records_;
    BNQsoLog* qsoLog_ = nullptr;
    std::unique_ptr<platform::HostLookup> lookup_;
    std::optional<BNRemoteControl> remoteControl_;
    std::vector<std::pair<std::string, std::string>> commands_;  // arrived, not yet obeyed
    bool homeAssistantRestarted_ = false;  // heard, not yet answered
    mosquitto* client_ = nullptr;
    bool clientIsFresh_ = false;  // made, not yet used for an attempt
    bool speaksMqtt5_ = true;
    Phase phase_ = Phase::waiting;
    bool everConnected_ = false;
    bool insideCallback_ = false;
    double backoffSeconds_ = 1.0;
    double connectedSinceSeconds_ = 0.0;
    // Connections lost before they settled, each made again at the first
    // attempt: what another client taking our id looks like without MQTT 5.
    int flaps_ = 0;
    bool lostSoon_ = false;
    std::string libraryError_;  // the first error libmosquitto logged in this attempt
    Trouble said_ = Trouble::none;  // the trouble last said at level 0
    std::map<std::string, Outgoing> outgoing_;  // by topic
    std::optional<platform::RunLoop::WatchId> watch_;
    platform::DelayedCall reconnectTimer_, housekeepingTimer_, statePublish_, waitingTimer_;
    platform::DescriptorWatch writeWatch_;
    std::shared_ptr<const BNStationRecord> published_;
    // The record of the last change, which a coalescing timer sends.
    std::shared_ptr<const BNStationRecord> taken_;
    // The last record heard: what changed with the next one.
    std::shared_ptr<const BNStationRecord> seen_;
    double lastStateSeconds_ = -1.0;
    int observerToken_ = 0;
};
