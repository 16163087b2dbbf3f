// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "link/BNSerialControl.h"
#include "log/BNLog.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "support/CapturedStderr.h"
#include "support/FixedPortList.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

// One link notification as an observer saw it.
struct LinkEvent {
    std::string name;
    std::int32_t stateAtPost;
    std::string reply;  // for replies
    double time;
};

// A temporary home, the virtual clock, a port list the test controls, and a
// record of every link notification.
class LinkTestFixture : public ::testing::Test {
protected:
    LinkTestFixture() {
        BNCloseLogFile();
        for (const char* name : {kBNSerialControlScanningNotification, kBNSerialControlConnectedNotification,
                                 kBNSerialControlDisconnectedNotification, kBNCommandResponseReceived}) {
            platform::NotificationCenter::defaultCenter().addObserver(this, name, [this](const platform::Notification& n) {
                const auto* reply = std::any_cast<std::string>(&n.object);
                events.push_back(LinkEvent{n.name, link ? link->serialControlState() : 99, reply ? *reply : "",
                                           driver.now()});
            });
        }
    }
    ~LinkTestFixture() override {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        driver.runLoop().cancelAllPerformRequests();
        link.reset();
        BNCloseLogFile();
    }

    void createLink() { link = BNSerialControl::create(processLinkServices(), ports); }

    // Creates the link and connects it through a scan of `port` alone, whose
    // meter answers at once; then forgets the notifications so far.
    void connectVia(const std::string& port) {
        createLink();
        ports->ports = std::vector<std::string>{port};
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
        ASSERT_EQ(link->serialControlState(), BNSerialControlStateReady);
        events.clear();
    }

    // The names of the recorded notifications, shortened: "scanning",
    // "connected", "disconnected", or the reply text.
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events) {
            if (e.name == kBNCommandResponseReceived) names.push_back(e.reply);
            else if (e.name == kBNSerialControlScanningNotification) names.push_back("scanning");
            else if (e.name == kBNSerialControlConnectedNotification) names.push_back("connected");
            else names.push_back("disconnected");
        }
        return names;
    }

    TemporaryHome home;
    CapturedStderr quiet;  // keeps level-0 advice out of the test output
    platform::VirtualClockDriver driver;
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>();
    std::shared_ptr<BNSerialControl> link;
    std::vector<LinkEvent> events;
};

// Reads what the application wrote to a pseudo-terminal's master side.
inline std::string drainMaster(int master) {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

inline void writeMaster(int master, const std::string& bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}
