// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Observable.h"
#include "platform/RunLoop.h"
#include "rig/BNWsjtxAddress.h"
#include "rig/BNWsjtxMessage.h"

// Listens to WSJT-X's UDP messages on the run loop, a passive source of the
// radio's dial frequency and whether it transmits: one non-blocking socket,
// read a bounded number of datagrams a turn so a flood never starves the
// meter. Each instance heard (its id and the address it sends from) is kept
// while it is heard: WSJT-X sends a heartbeat every 15 s, so one silent for
// kStaleSeconds, or one that says it closes, is forgotten, and its frequency
// and PTT become unknown. The values are those of the first instance heard
// that sends a status, while it is heard. Each instance is asked to halt
// at most once in kShortestHaltIntervalSeconds; one asked again within it
// is asked once more when it is over. Datagrams that are not WSJT-X's messages are ignored and
// counted; the first is said at level 2.
// A logged QSO (QSO Logged, Logged ADIF) from the instance followed is
// handed to the logged handler as it came.
// Observable keys: "frequency", "transmitting" (none while unknown),
// "wsjtxInstances" (one was first heard).
class BNWsjtxListener : public platform::Observable {
public:
    static constexpr double kStaleSeconds = 35.0;
    static constexpr std::size_t kDatagramsPerTurn = 64;
    // A status is well under 1 KiB; nothing WSJT-X sends that we read is longer.
    static constexpr std::size_t kLongestDatagram = 16 * 1024;
    static constexpr std::size_t kMostInstances = 16;
    static constexpr double kShortestHaltIntervalSeconds = 1.0;

    // Bound and watched on the main run loop; none, with `error` set to one line, when it cannot listen there.
    static std::shared_ptr<BNWsjtxListener> open(const BNWsjtxAddress& where, std::string& error);
    BNWsjtxListener(const BNWsjtxListener&) = delete;
    BNWsjtxListener& operator=(const BNWsjtxListener&) = delete;
    ~BNWsjtxListener() override;

    const BNWsjtxAddress& address() const { return where_; }
    std::optional<std::int64_t> frequency() const { return frequency_; }
    std::optional<bool> transmitting() const { return transmitting_; }
    // Instances heard and not yet forgotten.
    std::size_t instanceCount() const { return instances_.size(); }
    // Follow the instance with this id (its status alone moves the radio's
    // values, its QSOs alone are handed on) instead of the first one heard.
    void setFollowedId(std::optional<std::string> id);
    std::uint64_t ignoredDatagrams() const { return ignored_; }

    // Asks every instance heard to halt its transmission (at once, or with
    // `autoOnly` at the end of the period); how many were asked.
    std::size_t haltTransmission(bool autoOnly = false);

    // Called with each QSO Logged and Logged ADIF message of the instance followed.
    using LoggedHandler = std::function<void(const BNWsjtxMessage&)>;
    void setLoggedHandler(LoggedHandler handler) { loggedHandler_ = std::move(handler); }

private:
    struct Instance {
        std::string id;
        sockaddr_storage from{};
        socklen_t fromLength = 0;
        std::uint32_t schema = 0;
        double heardSeconds = 0.0;
        std::optional<double> statusSeconds;
        std::optional<std::int64_t> frequency;
        std::optional<bool> transmitting;
        std::optional<double> haltSeconds;  // when it was last asked to halt
        enum class HaltOwed { none, now, autoOnly } haltOwed = HaltOwed::none;
    };

    BNWsjtxListener(BNWsjtxAddress where, int fd);
    double now() const;
    void watch();
    void readable();
    void datagram(std::string_view bytes, const sockaddr_storage& from, socklen_t fromLength);
    void ignore(const std::string& why, const sockaddr_storage& from);
    Instance& instanceFor(const std::string& id, const sockaddr_storage& from, socklen_t fromLength);
    void forget(const std::string& id);
    void forgetSilent();
    void armForgetTimer();
    void publish();
    const Instance* followed() const;
    bool sendHalt(Instance& instance, bool autoOnly);
    void scheduleOwedHalts();
    void sendOwedHalts();

    BNWsjtxAddress where_;
    int fd_ = -1;
    std::optional<platform::RunLoop::WatchId> watch_;
    std::vector<char> buffer_;
    std::vector<Instance> instances_;
    std::uint64_t ignored_ = 0;
    bool receiveErrorSaid_ = false;
    std::optional<std::int64_t> frequency_;
    std::optional<bool> transmitting_;
    platform::DelayedCall forgetTimer_;
    LoggedHandler loggedHandler_;
    platform::DelayedCall owedHalts_;
    std::optional<std::string> followedId_;
};
