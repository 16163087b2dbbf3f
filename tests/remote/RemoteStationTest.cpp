// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeBroker.h"
#include "MosquittoBroker.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TemporaryHome.h"
#include "support/WsjtxPeer.h"

namespace {

// brintle-control --headless against a real mosquitto broker on a free port,
// with mosquitto_sub listening.
class RemoteStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MosquittoBroker::isInstalled()) {
            GTEST_SKIP() << "mosquitto is not installed (Debian packages mosquitto, mosquitto-clients; scripts/setup.sh test)";
        }
    }
    void startBroker(const std::string& extra = "allow_anonymous true\n") {
        broker = std::make_unique<MosquittoBroker>(home.root(), port, extra, listenAddress);
        ASSERT_TRUE(broker->isRunning()) << "the broker did not start";
    }
    std::unique_ptr<ChildProcess> subscribe(std::vector<std::string> extra = {}) {
        const std::string bare = host.starts_with('[') ? host.substr(1, host.size() - 2) : host;
        std::vector<std::string> arguments{"/usr/bin/mosquitto_sub", "-h", bare, "-p", std::to_string(port),
                                           "-v", "-t", "shack/#", "-t", "homeassistant/#"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(arguments);
    }
    std::unique_ptr<ChildProcess> startControl(std::vector<std::string> options,
                                               std::map<std::string, std::string> environment = {}) {
        std::vector<std::string> arguments{BRINTLE_CONTROL_PATH, "--headless", "--mqtt",
                                           scheme + "://" + user + host + ":" + std::to_string(port) + "/shack"};
        if (simulate) arguments.push_back("--simulate");
        arguments.insert(arguments.end(), options.begin(), options.end());
        environment.insert({{"HOME", home.root()}, {"XDG_CONFIG_HOME", home.configHome()},
                            {"XDG_STATE_HOME", home.stateHome()}});
        return std::make_unique<ChildProcess>(arguments, environment, (home.root() / "stderr").string());
    }
    // What the run said on standard error, without the line of a machine
    // where ports being plugged in cannot be heard (no udev daemon).
    std::string stderrText() const {
        std::istringstream all(TemporaryHome::readFile(home.root() / "stderr"));
        std::string kept;
        for (std::string line; std::getline(all, line);) {
            if (!line.starts_with("-[BNReconnection sayWhyReplugIsNotHeard]")) kept += line + "\n";
        }
        return kept;
    }
    // Reads the subscriber until `topic` brings `payload` (or any payload when empty).
    static std::optional<std::string> waitFor(ChildProcess& subscriber, const std::string& topic,
                                              const std::string& payload = "") {
        for (auto line = subscriber.readLine(); line; line = subscriber.readLine()) {
            if (line->starts_with(topic + " ") && (payload.empty() || line->substr(topic.size() + 1) == payload)) {
                return line->substr(topic.size() + 1);
            }
        }
        return std::nullopt;
    }

    TemporaryHome home;
    int port = freePort();
    std::string user;
    std::string host = "127.0.0.1";
    std::string scheme = "mqtt";
    std::string listenAddress = "127.0.0.1";
    bool simulate = true;
    std::unique_ptr<MosquittoBroker> broker;
};

bool hasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

TEST_F(RemoteStationTest, PublishesStateDiscoveryAndAvailabilityAndSaysOfflineWhenItQuits) {
    host = "localhost";  // resolved off the run loop
    startBroker();
    auto live = subscribe();
    auto control = startControl({"--duration", "1.5"});
    EXPECT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    const auto state = waitFor(*live, "shack/simulated/state");
    ASSERT_TRUE(state.has_value());
    const auto json = nlohmann::json::parse(*state);
    EXPECT_TRUE(json.contains("forwardValue"));
    EXPECT_TRUE(json.contains("time"));
    EXPECT_EQ(control->wait(), 0);
    EXPECT_TRUE(waitFor(*live, "shack/simulated/availability", "offline")) << "said when it quits";

    // A late subscriber gets everything retained.
    auto late = subscribe({"-W", "2"});
    std::vector<std::string> lines;
    while (auto line = late->readLine()) lines.push_back(*line);
    const auto has = [&](const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    };
    EXPECT_TRUE(has("shack/simulated/availability offline"));
    EXPECT_TRUE(has("shack/simulated/alarm OFF"));
    EXPECT_TRUE(has("shack/simulated/drift OFF"));
    EXPECT_TRUE(json.contains("drift"));
    EXPECT_TRUE(has("shack/simulated/state {"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("homeassistant/"); }), 6);
    EXPECT_TRUE(has("homeassistant/sensor/brintle_simulated/forward_power/config {")) << "no discovery";
    for (const auto& line : lines) {
        if (line.starts_with("homeassistant/")) {
            EXPECT_THAT(line, testing::HasSubstr("\"sw_version\":\"1.0a\"")) << "the meter's firmware, once it said it";
        }
    }
}

// A meter whose power sweeps, and whose replies take 50 ms: each state on
// the broker pairs the forward and reverse power of one poll cycle, as the
// program's line for that cycle has them, never a new forward reading with
// the last cycle's reverse (a range change or a timer in mid-cycle).
TEST_F(RemoteStationTest, TheStateNeverPairsTheReadingsOfTwoCycles) {
    simulate = false;
    startBroker();
    const std::string link = (home.root() / "meter").string();
    // Around the 14 W range's top: automatic ranging switches, in mid-cycle too.
    ChildProcess meter({BRINTLE_METER_SIM_PATH, "--link", link, "--forward", "13", "--reverse", "2", "--moving",
                        "--reply-delay", "0.05"});
    ASSERT_TRUE(meter.readLine().has_value());
    auto live = subscribe({"-t", "shack/meter/state"});
    auto control = startControl({"--port", link, "--duration", "12"});
    using Pair = std::pair<long, long>;  // centiwatts
    const auto pairOf = [](const nlohmann::json& state) -> std::optional<Pair> {
        if (!state["forwardValue"].is_number() || !state["reverseValue"].is_number()) return std::nullopt;
        return Pair{std::lround(state["forwardValue"].get<double>() * 100), std::lround(state["reverseValue"].get<double>() * 100)};
    };
    std::set<Pair> cycles;
    std::vector<Pair> published;
    const auto takeState = [&](const std::string& line) {
        if (!line.starts_with("shack/meter/state ")) return;
        if (const auto pair = pairOf(nlohmann::json::parse(line.substr(18), nullptr, false))) published.push_back(*pair);
    };
    // Both read as they come, so that neither pipe fills.
    for (auto line = control->readLine(); line; line = control->readLine()) {
        const auto state = nlohmann::json::parse(*line, nullptr, false);
        if (!state.is_discarded() && state["event"] == "reply") {
            if (const auto pair = pairOf(state)) cycles.insert(*pair);
        }
        while (auto heard = live->readLine(std::chrono::milliseconds(0))) takeState(*heard);
    }
    EXPECT_EQ(control->wait(), 0);
    while (auto heard = live->readLine(std::chrono::milliseconds(500))) takeState(*heard);
    const auto mixed = std::count_if(published.begin(), published.end(), [&](const Pair& p) { return cycles.count(p) == 0; });
    EXPECT_GT(cycles.size(), 20u);
    EXPECT_GT(published.size(), 20u);
    EXPECT_EQ(mixed, 0) << mixed << " of " << published.size() << " states paired readings of two cycles";
}

TEST_F(RemoteStationTest, TheBrokersLastWillSaysOfflineWhenTheProcessIsKilled) {
    startBroker();
    auto live = subscribe();
    auto control = startControl({});
    ASSERT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    control->signal(SIGKILL);
    control->wait();
    EXPECT_TRUE(waitFor(*live, "shack/simulated/availability", "offline"));
}

// Said at the default level: the loss, and that the broker is back.
TEST_F(RemoteStationTest, ReconnectsAndPublishesAgainAfterTheBrokerRestarts) {
    startBroker();
    auto control = startControl({});
    {
        auto live = subscribe();
        ASSERT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    }
    broker->stop();
    startBroker();  // nothing retained: the new broker learns it all again
    auto live = subscribe();
    EXPECT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    EXPECT_TRUE(waitFor(*live, "shack/simulated/state").has_value());
    control->signal(SIGTERM);
    EXPECT_EQ(control->wait(), 0);
    const std::string log = stderrText();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_THAT(log, testing::HasSubstr("lost the MQTT broker"));
    EXPECT_THAT(log, testing::HasSubstr("connected to the MQTT broker 127.0.0.1:" + std::to_string(port) + " again"));
}

TEST_F(RemoteStationTest, AnAuthenticatedBrokerTakesThePasswordFromAPrivateFileOnly) {
    const auto brokerPasswords = home.root() / "broker.passwords";
    ChildProcess make({"/usr/bin/mosquitto_passwd", "-b", "-c", brokerPasswords.string(), "ham", "s3cret"});
    ASSERT_EQ(make.wait(), 0);
    ::chmod(brokerPasswords.c_str(), 0600);
    startBroker("allow_anonymous false\npassword_file " + brokerPasswords.string() + "\n");
    user = "ham@";
    const auto password = home.root() / "password";
    TemporaryHome::writeFile(password, "s3cret\n");

    ::chmod(password.c_str(), 0644);
    auto refused = startControl({"--mqtt-password-file", password.string(), "--duration", "0.2"});
    EXPECT_EQ(refused->wait(), 1);
    EXPECT_THAT(TemporaryHome::readFile(home.root() / "stderr"), testing::HasSubstr("can be read by others"));

    ::chmod(password.c_str(), 0600);
    auto live = subscribe({"-u", "ham", "-P", "s3cret"});
    auto control = startControl({"--mqtt-password-file", password.string(), "--duration", "1"});
    EXPECT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    EXPECT_EQ(control->wait(), 0);
}

// Home Assistant forgets discovered devices when it restarts and says so
// with "online" on its status topic.
TEST_F(RemoteStationTest, DiscoveryAndTheStateGoOutAgainWhenHomeAssistantRestarts) {
    startBroker();
    const auto say = [&](const std::string& payload, bool retain) {
        std::vector<std::string> arguments{"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port),
                                           "-t", "homeassistant/status", "-m", payload};
        if (retain) arguments.push_back("-r");
        ChildProcess(arguments).wait();
    };
    const std::string config = "homeassistant/sensor/brintle_simulated/forward_power/config";
    // The configs among what comes before the next `states` states.
    const auto configsBefore = [&](ChildProcess& live, int states) {
        int configs = 0;
        for (auto line = live.readLine(); line && states > 0; line = live.readLine()) {
            if (line->starts_with(config + " ")) ++configs;
            if (line->starts_with("shack/simulated/state ")) --states;
        }
        return configs;
    };
    auto live = subscribe({"-t", "homeassistant/status"});
    auto control = startControl({});
    // Discovery goes out again once the meter has said its version: past that.
    std::optional<std::string> line;
    while ((line = live->readLine()) && !(line->starts_with(config + " ") && line->find("sw_version") != std::string::npos)) {
    }
    ASSERT_TRUE(line.has_value()) << "no discovery with the meter's version";
    ASSERT_TRUE(waitFor(*live, "shack/simulated/state"));
    for (const auto& [payload, retain, answered] : {std::tuple{"offline", false, false}, std::tuple{"online", false, true},
                                                      std::tuple{"online", true, true}}) {
        SCOPED_TRACE(std::string(payload) + (retain ? ", retained" : ""));
        say(payload, retain);
        ASSERT_TRUE(waitFor(*live, "homeassistant/status", payload));
        EXPECT_EQ(configsBefore(*live, 2), answered ? 1 : 0);
    }
    control->signal(SIGTERM);
    EXPECT_EQ(control->wait(), 0);
}

TEST_F(RemoteStationTest, ObeysSetCommandsOnlyWhenRemoteControlIsOn) {
    TemporaryHome::writeFile(home.settingsFile(), R"({"loggingLevel": 1})");
    startBroker();
    const auto publish = [&](const std::string& leaf, const std::string& payload, bool retain = false) {
        std::vector<std::string> arguments{"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port),
                                           "-t", "shack/simulated/set/" + leaf, "-m", payload};
        if (retain) arguments.push_back("-r");
        ChildProcess(arguments).wait();
    };
    const auto ledTypeOf = [](const std::string& state) { return nlohmann::json::parse(state).value("ledType", -1); };

    {  // off by default: nothing obeyed
        auto live = subscribe();
        auto control = startControl({});
        ASSERT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
        publish("ledType", "1");
        publish("range", "9");
        // The broker hands each message to every subscriber at once: once the
        // last command is seen here, an obeyed one would show within a poll
        // cycle, and the moving meter publishes a state each cycle.
        ASSERT_TRUE(waitFor(*live, "shack/simulated/set/range", "9"));
        for (int cycles = 0; cycles < 3; ++cycles) {
            const auto state = waitFor(*live, "shack/simulated/state");
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ(ledTypeOf(*state), 0) << "obeyed with remote control off";
        }
        control->signal(SIGTERM);
        EXPECT_EQ(control->wait(), 0);
        EXPECT_EQ(stderrText(), "");
    }
    publish("ledType", "1", true);  // kept by the broker: must not be obeyed at the next start
    auto live = subscribe();
    auto control = startControl({"--mqtt-control"});
    ASSERT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    // The broker hands them on in this order: once the last is obeyed, the others were handled.
    publish("range", "9");
    publish("loggingLevel", "3");
    publish("ledDecayRate", "2");
    std::optional<std::string> state;
    while ((state = waitFor(*live, "shack/simulated/state")) && nlohmann::json::parse(*state).value("ledDecayRate", -1) != 2) {
    }
    ASSERT_TRUE(state.has_value()) << "the command was not obeyed";
    EXPECT_EQ(ledTypeOf(*state), 0) << "the retained command was obeyed";
    control->signal(SIGTERM);
    EXPECT_EQ(control->wait(), 0);
    const std::string log = TemporaryHome::readFile(home.root() / "stderr");
    EXPECT_THAT(log, testing::HasSubstr("ignoring the retained remote command on shack/simulated/set/ledType"));
    EXPECT_THAT(log, testing::HasSubstr("refusing 9 for currentRange: it must lie between 0 and 2"));
    EXPECT_THAT(log, testing::HasSubstr("\"set/loggingLevel\": there is no such setting"));
}

TEST_F(RemoteStationTest, SpeaksTlsToABrokerWhoseCertificateTheCaFileVouchesFor) {
    const auto dir = home.root();
    const auto run = [](const std::string& command) { ChildProcess({"/bin/sh", "-c", command}).wait(); };
    run("cd " + dir.string() + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca"
        " -keyout ca.key -out ca.pem 2>/dev/null && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost"
        " -keyout server.key -out server.csr 2>/dev/null && printf 'subjectAltName=DNS:localhost\\n' > san &&"
        " openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san"
        " -out server.pem 2>/dev/null");
    ASSERT_TRUE(std::filesystem::exists(dir / "server.pem")) << "openssl could not make the certificates";
    startBroker("allow_anonymous true\ncafile " + (dir / "ca.pem").string() + "\ncertfile " + (dir / "server.pem").string() +
                "\nkeyfile " + (dir / "server.key").string() + "\n");
    host = "localhost";
    scheme = "mqtts";
    auto live = subscribe({"--cafile", (dir / "ca.pem").string()});
    // Without the CA file the system's store does not know this CA: refused,
    // and said at the default level.
    auto untrusted = startControl({"--duration", "1.5"});
    EXPECT_EQ(untrusted->wait(), 0);
    EXPECT_THAT(TemporaryHome::readFile(home.root() / "stderr"), testing::HasSubstr("the TLS handshake failed"));
    auto control = startControl({"--mqtt-ca-file", (dir / "ca.pem").string(), "--duration", "1.5"});
    EXPECT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    EXPECT_TRUE(waitFor(*live, "shack/simulated/state").has_value());
    EXPECT_EQ(control->wait(), 0);
}

}  // namespace

namespace {

TEST_F(RemoteStationTest, ReachesABrokerAtAnIpv6AddressInBrackets) {
    if (!hasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    listenAddress = "::1";
    host = "[::1]";
    startBroker();
    auto live = subscribe();
    auto control = startControl({"--duration", "1.5"});
    EXPECT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    EXPECT_EQ(control->wait(), 0);
    EXPECT_EQ(stderrText(), "");
}

// Each of these ended the program before: a client id libmosquitto refused
// was used all the same (a segmentation fault at every start).
TEST_F(RemoteStationTest, AMeterIdTooLongForATopicIsRefusedAtStartWithOneLine) {
    TemporaryHome::writeFile(home.settingsFile(), R"({"mqttMeterId": ")" + std::string(70000, 'm') + R"("})");
    auto control = startControl({"--duration", "0.5"});
    EXPECT_EQ(control->wait(), 1);
    EXPECT_THAT(TemporaryHome::readFile(home.root() / "stderr"),
                testing::MatchesRegex("brintle-control: the MQTT topic 'shack/m+\\.\\.\\.' would be 70012 bytes long[^\n]*\n"));
}

TEST_F(RemoteStationTest, APortNameThatIsNotUtf8StillMakesAMeterId) {
    startBroker();
    auto live = subscribe();
    simulate = false;
    auto control = startControl({"--port", "/dev/tty\xff", "--duration", "1"});
    EXPECT_TRUE(waitFor(*live, "shack/tty\xef\xbf\xbd/availability", "online")) << "U+FFFD for the stray byte";
    EXPECT_EQ(control->wait(), 1) << "no meter answered, and nothing crashed";
}

}  // namespace

namespace {

// An mqtts address never falls back to plain text, whatever is wrong with
// the CA file: a listener where the broker should be hears no CONNECT, no
// user name and no password. Before, a CA file that could not be read sent
// them all readable on the wire.
TEST_F(RemoteStationTest, AnMqttsAddressNeverSpeaksPlainText) {
    const auto fifo = home.root() / "ca-fifo.pem";
    ::mkfifo(fifo.c_str(), 0644);
    const auto garbage = home.root() / "garbage.pem";
    TemporaryHome::writeFile(garbage, "this is no certificate\n");
    struct Case {
        std::filesystem::path caFile;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {home.root() / "absent.pem", 1, "brintle-control: cannot read the MQTT CA file"},
        {fifo, 1, "is a FIFO, not a regular file"},
        {home.root(), 1, "is a folder, not a regular file"},
        {garbage, 0, "TLS"},
    };
    for (const auto& c : cases) {
        FakeBroker listener(FakeBroker::Manner::silent);
        port = listener.port();
        scheme = "mqtts";
        user = "ham@";
        auto control = startControl({"--mqtt-ca-file", c.caFile.string(), "--duration", "1.5"},
                                    {{"BRINTLE_MQTT_PASSWORD", "s3cret-on-the-wire"}});
        EXPECT_EQ(control->wait(), c.status) << c.caFile;
        const std::string wire = listener.received();
        EXPECT_EQ(wire.find("MQTT"), std::string::npos) << c.caFile << ": a CONNECT in plain text";
        EXPECT_EQ(wire.find("ham"), std::string::npos) << c.caFile;
        EXPECT_EQ(wire.find("s3cret-on-the-wire"), std::string::npos) << c.caFile << ": the password in plain text";
        EXPECT_THAT(stderrText(), testing::HasSubstr(c.said)) << c.caFile;
    }
}

}  // namespace

namespace {

// The process's peak resident memory (VmHWM), in KiB; 0 when unknown.
long highWaterKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return 0;
}

// A command too large for a setting is dropped by the broker, which the
// station asks for no larger packet: before, a 200 MB one took 398 MB here.
// One too long by a byte, which does get here, is dropped whole: before, it
// was cut to 64 bytes and obeyed as what was left ("000...0", a valid 0).
TEST_F(RemoteStationTest, ACommandTooLargeForASettingIsDroppedWithoutBeingHeld) {
    TemporaryHome::writeFile(home.settingsFile(), R"({"loggingLevel": 1})");
    startBroker();
    auto live = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/mosquitto_sub", "-h", host, "-p", std::to_string(port), "-v", "-t", "shack/simulated/state", "-t",
        "shack/simulated/availability"});
    auto control = startControl({"--mqtt-control"});
    ASSERT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    const auto publish = [&](const std::string& leaf, std::vector<std::string> payload) {
        std::vector<std::string> arguments{"/usr/bin/mosquitto_pub", "-h", host, "-p", std::to_string(port),
                                           "-t", "shack/simulated/set/" + leaf};
        arguments.insert(arguments.end(), payload.begin(), payload.end());
        EXPECT_EQ(ChildProcess(arguments).wait(), 0) << leaf;
    };
    const auto big = home.root() / "big-command";
    TemporaryHome::writeFile(big, std::string(32 * 1024 * 1024, '1'));
    // What the program took before the command, so the measure holds in any build (AddressSanitizer adds its own).
    const long before = highWaterKiB(control->pid());
    ASSERT_GT(before, 0);
    publish("ledDecayRate", {"-f", big.string()});
    publish("ledDecayRate", {"-m", std::string(64, '0') + "2"});
    publish("ledType", {"-m", "1"});  // the last, so the others were handled when it is obeyed
    std::optional<std::string> state;
    while ((state = waitFor(*live, "shack/simulated/state")) && nlohmann::json::parse(*state).value("ledType", -1) != 1) {
    }
    ASSERT_TRUE(state.has_value()) << "the last command was not obeyed";
    EXPECT_EQ(nlohmann::json::parse(*state).value("ledDecayRate", -1), 1) << "a command too long was obeyed";
    const long after = highWaterKiB(control->pid());
    EXPECT_LT(after - before, 16 * 1024) << "the 32 MB command was held: the peak went from " << before << " KiB to "
                                         << after << " KiB";
    control->signal(SIGTERM);
    EXPECT_EQ(control->wait(), 0);
    const std::string log = stderrText();
    EXPECT_THAT(log, testing::HasSubstr("ignoring the remote command on shack/simulated/set/ledDecayRate: its 65 bytes "
                                        "are more than a setting's value can be (64)"));
    EXPECT_EQ(log.find("33554432 bytes"), std::string::npos) << "the large one reached the station";
}

// The simulated meter's SWR of 1.5 trips at the lowest thresholds there are.
TEST_F(RemoteStationTest, TheAlarmTopicSaysTripAndSetAcknowledgeAcknowledgesIt) {
    TemporaryHome::writeFile(home.settingsFile(), R"({"stationTripThreshold": 1.2, "stationTripHardThreshold": 1.2,
                                                     "stationTripGraceSeconds": 0})");
    startBroker();
    auto live = subscribe();
    auto control = startControl({"--mqtt-control"});
    ASSERT_TRUE(waitFor(*live, "shack/simulated/alarm", "TRIP"));
    ChildProcess({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t",
                  "shack/simulated/set/acknowledge", "-m", "1"})
        .wait();
    // The meter still reads 1.5: acknowledged, and tripped again at the next cycle.
    EXPECT_TRUE(waitFor(*live, "shack/simulated/alarm", "OFF"));
    EXPECT_TRUE(waitFor(*live, "shack/simulated/alarm", "TRIP"));
    control->signal(SIGTERM);
    EXPECT_EQ(control->wait(), 0);
    EXPECT_THAT(stderrText(), testing::HasSubstr("the trip is acknowledged"));
}

// A QSO WSJT-X logs reaches the "qso" topic with the power measured while
// its radio was keyed.
TEST_F(RemoteStationTest, EachLoggedQsoIsPublishedWithItsMeasuredPower) {
    startBroker();
    auto live = subscribe();
    const int wsjtxPort = freePort();
    auto control = startControl({"--wsjtx", "127.0.0.1:" + std::to_string(wsjtxPort), "--duration", "30"});
    ASSERT_TRUE(waitFor(*live, "shack/simulated/availability", "online"));
    wsjtx::Peer wsjtx;
    const auto millisecondsNow = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    wsjtx::Qso qso;
    qso.dxCall = "DL1MQT";
    qso.onMilliseconds = millisecondsNow() - 1000;
    // Keyed until three states have come while it transmitted.
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, true), wsjtxPort));
    for (int keyed = 0; keyed < 3;) {
        const auto state = waitFor(*live, "shack/simulated/state");
        ASSERT_TRUE(state) << stderrText();
        if (nlohmann::json::parse(*state)["transmitting"] == true) ++keyed;
    }
    ASSERT_TRUE(wsjtx.send(wsjtx::status("WSJT-X", 14'074'000, false), wsjtxPort));
    qso.offMilliseconds = millisecondsNow() + 1000;
    ASSERT_TRUE(wsjtx.send(wsjtx::qsoLogged("WSJT-X", qso), wsjtxPort));
    const auto published = waitFor(*live, "shack/simulated/qso");
    ASSERT_TRUE(published) << stderrText();
    const auto json = nlohmann::json::parse(*published);
    EXPECT_EQ(json["call"], "DL1MQT");
    EXPECT_EQ(json["measured"], true) << *published;
    EXPECT_GT(json.value("averageWatts", 0.0), 0.0) << *published;
    EXPECT_EQ(json["band"], "20m");
    control->signal(SIGTERM);
    EXPECT_EQ(control->wait(), 0);
}

}  // namespace
