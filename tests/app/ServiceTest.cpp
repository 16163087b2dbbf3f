// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/BNServiceNotifier.h"
#include "link/BNSerialControl.h"
#include "platform/MainRunLoopScope.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "support/ChildProcess.h"
#include "support/FixedPortList.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

namespace {

// The service manager's end of the notify protocol: a datagram socket.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { ::close(fd_); }
    bool isBound() const { return bound_; }
    // The next message, or none when nothing came within `limit`.
    std::optional<std::string> next(std::chrono::milliseconds limit) const {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
        char text[4096];
        const ssize_t got = ::recv(fd_, text, sizeof text, 0);
        return got < 0 ? std::nullopt : std::optional<std::string>(std::string(text, static_cast<std::size_t>(got)));
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(ServiceTest, TellsSystemdItIsReadyHowTheMeterIsAndPingsTheWatchdogFromItsRunLoop) {
    TemporaryHome home;
    const std::string socketPath = (home.root() / "notify").string();
    NotifySocket manager(socketPath);
    ASSERT_TRUE(manager.isBound());
    // A moving signal, so that every poll writes a line.
    const std::string port = (home.root() / "meter").string();
    ChildProcess meter({BRINTLE_METER_SIM_PATH, "--link", port, "--moving"});
    ASSERT_TRUE(meter.readLine().has_value());
    ChildProcess program({BRINTLE_CONTROL_PATH, "--headless", "--port", port},
                         {{"HOME", home.root()}, {"NOTIFY_SOCKET", socketPath}, {"WATCHDOG_USEC", "200000"}});
    // Its output holds little unread, and is read while the test waits.
    program.limitUnreadOutput(4096);
    const auto nextWhileReading = [&]() -> std::optional<std::string> {
        for (int turns = 0; turns < 200; ++turns) {  // 10 s: only when broken
            if (auto message = manager.next(std::chrono::milliseconds(50))) return message;
            while (program.readLine(std::chrono::milliseconds(5))) {}
        }
        return std::nullopt;
    };

    auto message = nextWhileReading();
    while (message && *message == "WATCHDOG=1") message = nextWhileReading();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "READY=1\nSTATUS=Looking for the meter");
    while ((message = nextWhileReading()) && !message->starts_with("STATUS=")) {}
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "STATUS=Connected to the meter on " + port);
    int pings = 0;
    while (pings < 3 && (message = nextWhileReading())) pings += *message == "WATCHDOG=1";
    EXPECT_EQ(pings, 3);

    program.signal(SIGTERM);
    while (program.readLine()) {}
    EXPECT_EQ(program.wait(), 0);
}

// The pings come from the run loop's own turns, so a loop that stalls
// stops them (a ping from a thread of its own would go on and hide the stall
// from systemd): on the virtual clock, they follow its time and only it.
TEST(ServiceTest, WatchdogPingsFollowTheRunLoopsTimeAndOnlyIt) {
    TemporaryHome home;
    const std::string socketPath = (home.root() / "notify").string();
    NotifySocket manager(socketPath);
    ASSERT_TRUE(manager.isBound());
    ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    ::setenv("WATCHDOG_USEC", "200000", 1);
    platform::VirtualClockDriver driver;
    platform::MainRunLoopScope scope(driver.runLoop());
    const auto pings = [&] {
        int count = 0;
        while (auto message = manager.next(std::chrono::milliseconds(0))) count += *message == "WATCHDOG=1";
        return count;
    };
    {
        BNServiceNotifier notifier(driver.runLoop(), BNSerialControl::create(processLinkServices(), std::make_shared<FixedPortList>()));
        EXPECT_EQ(pings(), 1) << "the first ping, at the start";
        driver.runUntilIdle();
        EXPECT_EQ(pings(), 0) << "a ping without the loop's time passing";
        driver.advance(1.0);
        EXPECT_EQ(pings(), 10) << "one every 0.1 s of the loop's time";
    }
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
}

// Under systemd, standard error is the journal's stream: each log line
// carries its priority, and only then.
TEST(ServiceTest, LogLinesCarryTheJournalsPriorityOnlyWhenStandardErrorIsTheJournal) {
    TemporaryHome home;
    const auto errors = home.root() / "stderr";
    TemporaryHome::writeFile(errors, "");
    struct stat info{};
    ASSERT_EQ(::stat(errors.c_str(), &info), 0);
    const std::string journal = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    const std::string other = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1);
    for (const auto& [stream, prefixed] : {std::pair{journal, true}, std::pair{other, false}, std::pair{std::string(), false}}) {
        SCOPED_TRACE("JOURNAL_STREAM=" + stream);
        std::map<std::string, std::string> environment{{"HOME", home.root()}};
        if (!stream.empty()) environment["JOURNAL_STREAM"] = stream;
        // A port that is not there: a level-0 line.
        ChildProcess program({BRINTLE_CONTROL_PATH, "--headless", "--port", "/dev/no-such-port", "--duration", "0"},
                             environment, errors.string());
        while (program.readLine()) {}
        program.wait();
        const std::string text = TemporaryHome::readFile(errors);
        ASSERT_THAT(text, testing::HasSubstr("-[BNSerialControl"));
        const std::string firstLogLine = text.substr(text.find("-[BNSerialControl") - (prefixed ? 3 : 0));
        if (prefixed) {
            EXPECT_THAT(firstLogLine, testing::StartsWith("<3>-[BNSerialControl"));
        } else {
            EXPECT_THAT(text, testing::Not(testing::HasSubstr("<3>")));
        }
    }
}

}  // namespace
