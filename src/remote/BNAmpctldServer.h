// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/DescriptorWatch.h"
#include "platform/RunLoop.h"
#include "remote/BNAmpctldListen.h"
#include "station/BNStationRecords.h"

// The meter served to radio programs in the text protocol of Hamlib's
// amplifier control daemon (ampctld), on the run loop: "l PWRFORWARD",
// "l PWRREFLECTED", "l SWR" and "l PWRPEAK" from the last finished poll
// cycle, "l ?" for the level names, the extended form ("+l SWR", ending
// "RPRT 0"), the info and state a client asks first, "q" to close, and an
// "RPRT -n" for the rest. One command a line. Bounded: kMostClients at once
// (a new one past them takes the place of the client longest silent, when
// that one has sent nothing for kIdleBeforeReplacedSeconds; else it is closed
// at once), a client silent for kIdleSeconds is closed, a line of at most
// kLongestLine bytes, at most kMostUnsent bytes of answers waiting for a
// client that does not read; past a bound the client is dropped, said once
// at level 2.
class BNAmpctldServer {
public:
    static constexpr std::size_t kMostClients = 16;
    static constexpr std::size_t kLongestLine = 256;
    static constexpr std::size_t kMostUnsent = 64 * 1024;
    static constexpr std::size_t kReadPerTurn = 4096;
    static constexpr double kIdleSeconds = 60.0;
    static constexpr double kIdleBeforeReplacedSeconds = 5.0;

    // Hamlib's error codes.
    static constexpr int kInvalid = -1;         // RIG_EINVAL: an unknown level, a missing argument
    static constexpr int kNotImplemented = -4;  // RIG_ENIMPL: a command not answered here
    static constexpr int kIoError = -6;         // RIG_EIO: no reading from the meter
    static constexpr int kNotAvailable = -11;   // RIG_ENAVAIL: setting anything; a level with no value

    // Listening and accepting on the main run loop; none, with `error` set to one line, when it cannot listen there.
    static std::unique_ptr<BNAmpctldServer> open(const BNAmpctldListen& where, std::string& error);
    BNAmpctldServer(const BNAmpctldServer&) = delete;
    BNAmpctldServer& operator=(const BNAmpctldServer&) = delete;
    ~BNAmpctldServer();

    // Answers from the last of `records`; until then, and after none, every level answers "RPRT -6".
    void serve(std::shared_ptr<const BNStationRecords> records);
    const BNAmpctldListen& where() const { return where_; }
    std::size_t clientCount() const { return clients_.size(); }
    // Clients dropped or refused for passing a bound.
    std::uint64_t droppedClients() const { return dropped_; }

    // The answer to one line, as a client would get it; none: close the connection.
    std::optional<std::string> answer(const std::string& line) const;

private:
    struct Client {
        int fd = -1;
        std::optional<platform::RunLoop::WatchId> watch;
        std::string received;
        std::string unsent;
        platform::DescriptorWatch writeWatch;
        platform::DelayedCall closeLater;
        platform::Nanoseconds lastHeard{};  // connected, or its last command
        platform::DelayedCall idleCheck;
    };

    BNAmpctldServer(BNAmpctldListen where, int fd);
    void watchListener();
    void acceptWaiting();
    void watchClient(int fd);
    // Closes the client that has been silent longest, when it has been for
    // kIdleBeforeReplacedSeconds; false when every client spoke more lately.
    bool replaceIdlest();
    void checkIdle(int fd);
    void clientReadable(int fd);
    void flush(int fd);
    void drop(int fd, const std::string& why);
    void close(int fd);
    std::optional<std::string> level(const std::string& name, int& code) const;
    std::string info() const;

    BNAmpctldListen where_;
    int fd_ = -1;
    std::optional<platform::RunLoop::WatchId> watch_;
    std::map<int, Client> clients_;
    // The last record's readings; none without a cycle since the meter connected.
    const BNStationRecord* readings() const;

    std::shared_ptr<const BNStationRecords> records_;
    std::uint64_t dropped_ = 0;
};
