// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HostLookup.h"
#include "platform/Observable.h"
#include "platform/DescriptorWatch.h"
#include "platform/RunLoop.h"
#include "rig/BNRigctldAddress.h"

// A client of rigctld, the rig control daemon (plain text lines over TCP),
// on the run loop: nothing in it waits on the network. It asks the radio's
// frequency ("f") and PTT ("t") about once a second, and at once when told
// that the radio may have keyed; "T 0" unkeys it, checked with "t".
// Requests go out as they come (rigctld answers them in order), so an unkey
// never waits behind a poll. A connection that fails, ends, or leaves a
// request unanswered for kReplyTimeoutSeconds is made again after 1 s,
// doubling to 60 s; losing the radio and finding it again are said once each.
// Observable keys: "frequency", "transmitting" (none while unknown),
// "rigConnected".
class BNRigctldClient : public platform::Observable {
public:
    static constexpr double kPollIntervalSeconds = 1.0;
    static constexpr double kReplyTimeoutSeconds = 3.0;
    static constexpr double kConnectTimeoutSeconds = 5.0;
    static constexpr double kFirstBackoffSeconds = 1.0;
    static constexpr double kLongestBackoffSeconds = 60.0;
    // A reply is a number; anything longer is not rigctld.
    static constexpr std::size_t kLongestReplyBytes = 4096;

    // Told whether the radio reads as transmitting after an unkey (none: unknown).
    using UnkeyChecked = std::function<void(std::optional<bool> transmitting)>;

    // Starts connecting on a later turn of the main run loop.
    explicit BNRigctldClient(BNRigctldAddress address);
    BNRigctldClient(const BNRigctldClient&) = delete;
    BNRigctldClient& operator=(const BNRigctldClient&) = delete;
    ~BNRigctldClient() override;

    const BNRigctldAddress& address() const { return address_; }
    std::optional<std::int64_t> frequency() const { return frequency_; }
    std::optional<bool> transmitting() const { return transmitting_; }
    // Connected, and rigctld has answered since.
    bool isConnected() const { return answered_; }

    // The radio may have keyed (forward power rose): asks now, unless a poll is on its way.
    void pollSoon();
    // Sends "T 0" now, then "t"; `checked` hears what "t" says.
    void unkey(UnkeyChecked checked = {});

private:
    enum class Request { frequency, transmitting, unkey, unkeyCheck };
    struct Pending {
        Request request;
        double sentSeconds;
    };

    double now() const;
    void connect();
    void connectTo(std::size_t index);
    void connectEnded();
    void opened();
    void lost(const std::string& why);
    void cannotReach(const std::string& why);
    void scheduleReconnect();
    void closeSocket();
    void watchSocket();
    void socketReadable();
    bool readAvailable();
    void handleLine(const std::string& line);
    void firstAnswer();
    void send(const std::string& line, Request request);
    void flush();
    void armReplyTimer();
    void poll();
    void setFrequency(std::optional<std::int64_t> hertz);
    void setTransmitting(std::optional<bool> on);
    void setAnswered(bool answered);
    void unkeyAnswered(const std::string& line);
    void unkeyChecked(std::optional<bool> on);
    void failPendingUnkeys();

    BNRigctldAddress address_;
    std::unique_ptr<platform::HostLookup> lookup_;
    std::vector<std::string> addresses_;
    std::string lastConnectError_;
    int fd_ = -1;
    bool open_ = false;
    std::optional<platform::RunLoop::WatchId> watch_;
    std::size_t addressIndex_ = 0;
    std::string received_;
    std::string outgoing_;
    std::deque<Pending> pending_;
    std::deque<UnkeyChecked> unkeyWaiters_;
    bool pollOnItsWay_ = false;
    bool answered_ = false;
    bool troubleSaid_ = false;
    double backoffSeconds_ = kFirstBackoffSeconds;
    std::optional<std::int64_t> frequency_;
    std::optional<bool> transmitting_;
    platform::DelayedCall connectTimer_;
    platform::DelayedCall reconnectTimer_;
    platform::DelayedCall replyTimer_;
    platform::DelayedCall pollTimer_;
    // A connection made or failed, then room to write what the socket could
    // not take; the loss, said on a later turn.
    platform::DescriptorWatch writeWatch_;
    platform::DelayedCall lostLater_;
};
