// SPDX-License-Identifier: GPL-3.0-or-later
// The remote station's cost and latency, on a real mosquitto broker:
// `brintle-control --headless` on brintle-meter-sim (a process of its own,
// polling at 4 Hz) runs once without and once with --mqtt; the difference in
// CPU time is what publishing costs. In the second run a subscriber in this
// process stamps each state message's arrival, and each reading's latency is
// measured from the headless line that printed it (stamped when the reply
// arrived) to the first state message holding it.
// The runs alternate `rounds` times and the medians are compared: this
// machine's noise is larger than the cost being measured.
// Run: build/bench/mqtt_bench [seconds] [rounds]
#include <fcntl.h>
#include <mosquitto.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TemporaryHome.h"

namespace {

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "2026-12-16T14:02:11.250Z" as seconds since the epoch.
double isoSeconds(const std::string& text) {
    std::tm fields{};
    ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &fields);
    return static_cast<double>(::timegm(&fields)) + std::stod(text.substr(19, 4));
}

struct Arrival {
    double seconds;
    nlohmann::json state;
};

struct Subscriber {
    std::mutex mutex;
    std::vector<Arrival> arrivals;
};

struct Run {
    double cpuSeconds = 0.0;
    double wallSeconds = 0.0;
    std::vector<nlohmann::json> lines;
};

Run runHeadless(TemporaryHome& home, const std::string& port, const std::string& seconds, const std::string& mqtt) {
    std::vector<std::string> arguments{BRINTLE_CONTROL_PATH, "--headless", "--port", port, "--duration", seconds};
    if (!mqtt.empty()) arguments.insert(arguments.end(), {"--mqtt", mqtt});
    const double start = wallSeconds();
    ChildProcess control(arguments, {{"HOME", home.root()}, {"XDG_CONFIG_HOME", home.configHome()},
                                     {"XDG_STATE_HOME", home.stateHome()}});
    Run run;
    while (auto line = control.readLine()) run.lines.push_back(nlohmann::json::parse(*line));
    rusage usage{};
    control.waitWithUsage(usage);
    run.wallSeconds = wallSeconds() - start;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string seconds = argc > 1 ? argv[1] : "30";
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    TemporaryHome home;
    TemporaryHome::writeFile(home.settingsFile(), R"({"loggingLevel": 0, "updateIntervalIndex": 1})");
    const int port = freePort();
    const auto conf = home.root() / "broker.conf";
    TemporaryHome::writeFile(conf, "listener " + std::to_string(port) + " 127.0.0.1\npersistence false\nlog_dest none\n"
                                   "allow_anonymous true\nuser " + std::string(::getpwuid(::getuid())->pw_name) + "\n");
    ChildProcess broker({"/usr/sbin/mosquitto", "-c", conf.string()});
    const std::string meterPort = (home.root() / "meter").string();
    ChildProcess meter({BRINTLE_METER_SIM_PATH, "--link", meterPort, "--moving"});
    while (::access(meterPort.c_str(), F_OK) != 0) ::usleep(10000);

    mosquitto_lib_init();
    Subscriber subscriber;
    mosquitto* client = mosquitto_new("bench", true, &subscriber);
    mosquitto_message_callback_set(client, [](mosquitto*, void* self, const mosquitto_message* message) {
        const double now = wallSeconds();
        auto* s = static_cast<Subscriber*>(self);
        std::lock_guard lock(s->mutex);
        s->arrivals.push_back({now, nlohmann::json::parse(std::string(static_cast<const char*>(message->payload),
                                                                      static_cast<std::size_t>(message->payloadlen)))});
    });
    while (mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) ::usleep(10000);
    mosquitto_subscribe(client, nullptr, "bench/+/state", 0);
    mosquitto_loop_start(client);  // the bench's own thread: not the application's

    std::vector<double> bareShares, publishedShares;
    Run bare, published;
    for (int round = 0; round < rounds; ++round) {
        {
            std::lock_guard lock(subscriber.mutex);
            subscriber.arrivals.clear();
        }
        bare = runHeadless(home, meterPort, seconds, "");
        published = runHeadless(home, meterPort, seconds, "mqtt://127.0.0.1:" + std::to_string(port) + "/bench");
        bareShares.push_back(100.0 * bare.cpuSeconds / bare.wallSeconds);
        publishedShares.push_back(100.0 * published.cpuSeconds / published.wallSeconds);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);

    // Latency: for each reading (a line whose forward or reverse value is new),
    // the first state message after it that holds it.
    std::vector<double> latencies;
    std::size_t messages = 0;
    {
        std::lock_guard lock(subscriber.mutex);
        messages = subscriber.arrivals.size();
        const nlohmann::json* previous = nullptr;
        for (const auto& line : published.lines) {
            if (line.value("event", "") != "reply") continue;
            for (const char* key : {"forwardValue", "reverseValue"}) {
                if (previous != nullptr && (*previous)[key] == line[key]) continue;
                const double read = isoSeconds(line["time"]);
                const auto match = std::find_if(subscriber.arrivals.begin(), subscriber.arrivals.end(), [&](const Arrival& a) {
                    return a.seconds >= read && a.state[key] == line[key];
                });
                if (match != subscriber.arrivals.end()) latencies.push_back(match->seconds - read);
            }
            previous = &line;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies.empty() ? -1.0 : 1000.0 * latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    const double bareShare = median(bareShares);
    const double publishedShare = median(publishedShares);
    std::printf("%d rounds of %s s; median share of one core without MQTT %.3f%%, with MQTT %.3f%%\n", rounds,
                seconds.c_str(), bareShare, publishedShare);
    std::printf("last round: %zu lines without, %zu lines and %zu state messages with\n", bare.lines.size(),
                published.lines.size(), messages);
    std::printf("publishing adds %.3f%% of one core; reading to subscriber: median %.1f ms, 90th percentile %.1f ms, "
                "max %.1f ms over %zu readings\n",
                publishedShare - bareShare, at(0.5), at(0.9), at(1.0), latencies.size());
    return 0;
}
