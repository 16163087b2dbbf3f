// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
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
                          Case{"mqtts://broker.example", true, "", "broker.example", 8883, "brintle"},
                          Case{"mqtt://[::1]:1884/shack", false, "", "::1", 1884, "shack"},
                          Case{"mqtts://ham@[fe80::1%eth0]", true, "ham", "fe80::1%eth0", 8883, "brintle"},
                          Case{"mqtt://[2001:db8::7]", false, "", "2001:db8::7", 1883, "brintle"},
                          Case{"mqtt://h\xc3\xa9/st\xc3\xa4tion", false, "", "h\xc3\xa9", 1883, "st\xc3\xa4tion"}}) {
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
                              "mqtt://user:secret@host", "mqtt://host/a/#", "mqtt://host/a+/b"}) {
        std::string error;
        EXPECT_FALSE(BNMqttUrl::parse(wrong, error).has_value()) << wrong;
        EXPECT_FALSE(error.empty()) << wrong;
    }
}

// What the broker or libmosquitto would refuse later (or crash on) is refused
// here, with a line that says why and stays one line.
TEST(MqttUrlTest, RefusesAddressesABrokerCouldNotTakeWithOneLineSayingWhy) {
    const std::pair<std::string, std::string> cases[] = {
        {"mqtt://broker/shack\xff", "is not valid UTF-8"},
        {"mqtt://\xc3@broker", "is not valid UTF-8"},
        {"mqtt://broker/sh\nack", "control character"},
        {"mqtt://broker/sh\tack", "control character"},
        {"mqtt://broker/sh\xc2\x85" "ack", "control character"},  // U+0085, a C1 control
        {"mqtt://ha\x01m@broker", "control character"},
        {"mqtt://broker/" + std::string(65536, 'p'), "longer than an MQTT topic may be"},
        {"mqtt://::1", "an IPv6 address goes in brackets"},
        {"mqtt://[::1", "misses the closing ']'"},
        {"mqtt://[::1]1883", "is not ':' and a port number"},
        {"mqtt://[::1]:", "is not a port number"},
        {"mqtt://[]:1883", "names no host"},
    };
    for (const auto& [text, why] : cases) {
        std::string error;
        EXPECT_FALSE(BNMqttUrl::parse(text, error).has_value()) << text.substr(0, 40);
        EXPECT_THAT(error, testing::HasSubstr(why)) << text.substr(0, 40);
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_LT(error.size(), 200u) << "a long prefix is not repeated whole";
    }
}

TEST(MqttUrlTest, SaysTheBrokerAsPeopleWriteIt) {
    std::string error;
    EXPECT_EQ(BNMqttUrl::parse("mqtt://[::1]:1884", error)->hostAndPort(), "[::1]:1884");
    EXPECT_EQ(BNMqttUrl::parse("mqtts://broker.example", error)->hostAndPort(), "broker.example:8883");
}

TEST(MqttUrlTest, TheMeterIdIsATopicLevelFromThePort) {
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "usb-FTDI_FT232R_A1-if00-port0"},
        {"/dev/tty+#", "tty__"},
        {"", "meter"},
        {"/dev/tty\xff", "tty\xef\xbf\xbd"},     // a byte that is not UTF-8: U+FFFD
        {"/dev/tty\tA\x7f", "tty_A_"},             // control characters
        {"/dev/tty\xc2\x85\xc3\xa9", "tty_\xc3\xa9"},  // a C1 control goes, a letter stays
    };
    for (const auto& [port, id] : cases) EXPECT_EQ(BNMqttPublisher::meterIdForPort(port), id) << port;
}

// Every name the publisher would use, checked once where the settings are
// made: MQTT's 65,535 bytes with the longest leaf appended, its characters.
TEST(MqttUrlTest, NamesABrokerCouldNotTakeAreFoundBeforeAnythingIsMade) {
    struct Case {
        std::string prefix, meterId, discoveryPrefix, why;  // why: empty when the names fit
    };
    // The longest of them all is Home Assistant's connectivity config topic.
    const std::string fitsExactly(65535 - std::string("h/binary_sensor/brintle_/connected/config").size(), 'i');
    const Case cases[] = {
        {"shack", "ttyUSB0", "homeassistant", ""},
        {"p", fitsExactly, "h", ""},
        {"p", fitsExactly + "i", "h", "would be 65536 bytes long"},
        {"p", std::string(70000, 'i'), "homeassistant", "would be 70008 bytes long"},  // p/<id>/state
        {std::string(65530, 'p'), "ttyUSB0", "homeassistant", "shorten the topic prefix or the meter id"},
        {"shack", "tty+", "homeassistant", "holds '+', '#' or a character MQTT does not allow"},
        {"shack", "tty\x01", "homeassistant", "holds '+', '#' or a character MQTT does not allow"},
        {"shack", "ttyUSB0", "home#", "holds '+', '#' or a character MQTT does not allow"},
    };
    for (const auto& c : cases) {
        BNMqttSettings settings;
        settings.url.prefix = c.prefix;
        settings.meterId = c.meterId;
        settings.discoveryPrefix = c.discoveryPrefix;
        const auto problem = BNMqttPublisher::namesProblem(settings);
        if (c.why.empty()) {
            EXPECT_FALSE(problem.has_value()) << *problem;
        } else {
            ASSERT_TRUE(problem.has_value()) << c.meterId.substr(0, 20);
            EXPECT_THAT(*problem, testing::HasSubstr(c.why));
            EXPECT_LT(problem->size(), 300u) << "a long name is not repeated whole";
        }
    }
}

// Checked against Home Assistant's discovery schema: a config topic of
// <prefix>/<component>/<node>/<object>/config, unique ids, the device
// classes and units of power sensors, one device for all.
TEST(MqttUrlTest, DiscoveryFollowsHomeAssistantsSchema) {
    const auto messages = BNHomeAssistantDiscovery::messages("homeassistant", "ttyUSB0", "shack/ttyUSB0/", "1.0a");
    ASSERT_EQ(messages.size(), 6u);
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
    EXPECT_EQ(uniqueIds.size(), 6u);
    EXPECT_EQ(nlohmann::json::parse(messages[3].payload)["device_class"], "connectivity");
    EXPECT_EQ(nlohmann::json::parse(messages[4].payload)["state_topic"], "shack/ttyUSB0/alarm");
    EXPECT_EQ(nlohmann::json::parse(messages[5].payload)["state_topic"], "shack/ttyUSB0/drift");
    EXPECT_EQ(nlohmann::json::parse(messages[5].payload)["device_class"], "problem");
}

TEST(MqttUrlTest, DiscoveryWritesAFirmwareVersionThatIsNotUtf8WithoutThrowing) {
    std::vector<BNHomeAssistantDiscovery::Message> messages;
    ASSERT_NO_THROW(messages = BNHomeAssistantDiscovery::messages("homeassistant", "ttyUSB0", "shack/ttyUSB0/", "1.0\xff"));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(nlohmann::json::parse(messages[0].payload)["device"]["sw_version"], "1.0\xef\xbf\xbd");
}

}  // namespace
