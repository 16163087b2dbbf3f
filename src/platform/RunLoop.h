// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"

namespace platform {

// What poll() saw on a watched descriptor.
struct DescriptorEvents {
    bool readable = false;
    bool hangUp = false;
    bool error = false;
    bool writable = false;
};

// A watched descriptor, as a driver polls it.
struct WatchedDescriptor {
    std::uint64_t id = 0;
    int fd = -1;
    bool forWriting = false;
};

class RunLoop;

// A delayed call owned by its handle: destroying or cancelling the handle
// drops the call. It must not outlive its run loop.
class DelayedCall {
public:
    DelayedCall() = default;
    DelayedCall(DelayedCall&& other) noexcept = default;
    DelayedCall& operator=(DelayedCall&& other) noexcept;
    ~DelayedCall() { cancel(); }

    void cancel();
    bool isPending() const;

private:
    friend class RunLoop;
    DelayedCall(RunLoop* loop, std::shared_ptr<void> token) : loop_(loop), token_(std::move(token)) {}

    RunLoop* loop_ = nullptr;
    std::shared_ptr<void> token_;
};

// The one run loop of the process: delayed calls and one-shot descriptor
// watches, on one thread. It waits for nothing itself; a driver (poll, Qt or
// the virtual clock) asks it what is due and hands it what happened.
class RunLoop {
public:
    using WatchId = std::uint64_t;
    using WatchCallback = std::function<void(DescriptorEvents)>;

    explicit RunLoop(std::shared_ptr<Clock> clock);
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

    // The process's run loop: the one a driver installed, else a default one
    // on the steady clock.
    static RunLoop& main();
    static void setMain(RunLoop* loop);

    Nanoseconds now() const { return clock_->now(); }

    // Runs `call` on a later turn, `delaySeconds` from now (0: the next turn,
    // never inside the caller). The pending call keeps `target` alive. Calls
    // due at the same time run in the order they were made.
    void performAfterDelay(std::shared_ptr<void> target, std::string method, double delaySeconds,
                           std::function<void()> call);
    // The same for code that has no target of its own: the handle is the target.
    [[nodiscard]] DelayedCall performAfterDelay(double delaySeconds, std::function<void()> call);
    // Drops every pending call of `target` made under `method`.
    void cancelPerformRequests(const void* target, std::string_view method);
    // The quit path: drops every pending call, releasing the targets.
    void cancelAllPerformRequests();
    std::size_t pendingCallCount() const { return calls_.size(); }
    std::size_t pendingCallCount(const void* target, std::string_view method) const;

    // Calls `callback` once, on a later turn, when `fd` is readable (or hung
    // up, or in error). The watch then ends.
    WatchId watchDescriptor(int fd, WatchCallback callback);
    // The same for room to write (or hung up, or in error).
    WatchId watchDescriptorForWriting(int fd, WatchCallback callback);
    void removeWatch(WatchId id);
    void removeAllWatches();

    // Driver side.
    std::optional<Nanoseconds> nextDeadline() const;
    // One turn: runs the calls due now that were made before the turn began.
    // Returns whether any ran.
    bool runDueCalls();
    std::vector<WatchedDescriptor> watchedDescriptors() const;
    bool hasWatches() const { return !watches_.empty(); }
    void descriptorReady(WatchId id, DescriptorEvents events);
    // Told whenever a call or watch is added or removed, so a driver that
    // sleeps outside poll() (Qt) can re-arm its timer and notifiers.
    void setScheduleChangedHandler(std::function<void()> handler);
    // Called by a driver just before it waits: poll() about to sleep, Qt's
    // event loop about to block, the virtual clock idle. Runs the hooks.
    void aboutToWait();

    // Work for the end of a burst rather than for each event (writing out
    // the log's buffer), run whenever any driver of the process is about to
    // wait. `owner` names the hook for its removal.
    static void addAboutToWaitHook(const void* owner, std::function<void()> hook);
    static void removeAboutToWaitHooks(const void* owner);

    void stop() { stopped_ = true; }
    bool isStopped() const { return stopped_; }

private:
    struct Call {
        std::shared_ptr<void> target;
        std::string method;
        std::function<void()> run;
    };
    using CallKey = std::pair<Nanoseconds, std::uint64_t>;  // due time, order made

    struct Watch {
        int fd;
        bool forWriting;
        WatchCallback callback;
    };

    void scheduleChanged() const;
    WatchId addWatch(Watch watch);

    std::shared_ptr<Clock> clock_;
    std::map<CallKey, Call> calls_;
    std::map<WatchId, Watch> watches_;
    std::uint64_t nextSequence_ = 1;
    WatchId nextWatchId_ = 1;
    std::function<void()> scheduleChangedHandler_;
    bool stopped_ = false;
};

}  // namespace platform
