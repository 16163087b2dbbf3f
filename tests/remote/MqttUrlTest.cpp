#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "remote/BNHomeAssistantDiscovery.h"
#include "remote/BNMqttPublisher.h"
#include "remote/BNMqttUrl.h"

namespace {

TEST(MqttUrlTest, ReadsTheAddressesUsersWrite) {
    struct Case {
        const char* text;
        bool tls;
        const char* user;
        const char* host;
        int port;
        const char* prefix;
    };
    for (const Case& c : {Case{"mqtt://localhost", false, "", "localhost", 1883, "brintle"},
                          Case{"mqtt://localhost/shack", false, "", "localhost", 1883, "shack"},
                          Case{"mqtts://ham@broker.example:8884/a/b/", true, "ham", "broker.example", 8884, "a/b"},
                          Case{"mqtts://broker.example", true, "", "broker.example", 8883, "brintle"}}) {
        std::string error;
        const auto url = BNMqttUrl::parse(c.text, error);
        ASSERT_TRUE(url.has_value()) << c.text << ": " << error;
        EXPECT_EQ(url->tls, c.tls) << c.text;
        EXPECT_EQ(url->user, c.user) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->prefix, c.prefix) << c.text;
    }
    for (const char* wrong : {"http://host", "mqtt://", "mqtt://host:0", "mqtt://host:99999", "mqtt://host:x",
                              "mqtt://user:secret@host", "mqtt://host/a/#"}) {
        std::string error;
        EXPECT_FALSE(BNMqttUrl::parse(wrong, error).has_value()) << wrong;
        EXPECT_FALSE(error.empty()) << wrong;
    }
}

TEST(MqttUrlTest, TheMeterIdIsATopicLevelFromThePort) {
    EXPECT_EQ(BNMqttPublisher::meterIdForPort("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"),
              "usb-FTDI_FT232R_A1-if00-port0");
    EXPECT_EQ(BNMqttPublisher::meterIdForPort("/dev/tty+#"), "tty__");
    EXPECT_EQ(BNMqttPublisher::meterIdForPort(""), "meter");
}

// Checked against Home Assistant's discovery schema: a config topic of
// <prefix>/<component>/<node>/<object>/config, unique ids, the device
// classes and units of power sensors, one device for all.
TEST(MqttUrlTest, DiscoveryFollowsHomeAssistantsSchema) {
    const auto messages = BNHomeAssistantDiscovery::messages("homeassistant", "ttyUSB0", "shack/ttyUSB0/", "1.0a");
    ASSERT_EQ(messages.size(), 5u);
    std::set<std::string> uniqueIds;
    for (const auto& message : messages) {
        const auto config = nlohmann::json::parse(message.payload);
        EXPECT_TRUE(message.topic.starts_with("homeassistant/sensor/brintle_ttyUSB0/") ||
                    message.topic.starts_with("homeassistant/binary_sensor/brintle_ttyUSB0/"))
            << message.topic;
        EXPECT_TRUE(message.topic.ends_with("/config"));
        uniqueIds.insert(config["unique_id"].get<std::string>());
        EXPECT_EQ(config["availability_topic"], "shack/ttyUSB0/availability");
        EXPECT_EQ(config["device"]["identifiers"][0], "brintle_ttyUSB0");
        EXPECT_EQ(config["device"]["sw_version"], "1.0a");
        if (config.value("device_class", "") == "power") {
            EXPECT_EQ(config["unit_of_measurement"], "W");
        }
    }
    EXPECT_EQ(uniqueIds.size(), 5u);
    EXPECT_EQ(nlohmann::json::parse(messages[3].payload)["device_class"], "connectivity");
    EXPECT_EQ(nlohmann::json::parse(messages[4].payload)["state_topic"], "shack/ttyUSB0/alarm");
}

}  // namespace
