// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RunLoop.h"

#include <algorithm>

#include "platform/SteadyClock.h"

namespace platform {

namespace {
// Keeps delayed calls and one-shot descriptor watches for a driver, which asks what is due and
// reports events back. Calls are sorted by due time, then by a running number, so the first entry
// gives the next deadline. Adding or cancelling work goes through scheduleChanged(), which lets a
// driver re-arm. Entries leave their map before their callback runs, so a callback may freely
// change the schedule. This pointer owns nothing.
RunLoop* installedMain = nullptr;
}

RunLoop::RunLoop(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

RunLoop::~RunLoop() {
    // Destroying a loop that is not the installed one leaves the main loop in place.
    if (installedMain == this) installedMain = nullptr;
}

RunLoop& RunLoop::main() {
    if (installedMain != nullptr) return *installedMain;
    static RunLoop fallback(std::make_shared<SteadyClock>());
    return fallback;
}

void RunLoop::setMain(RunLoop* loop) { installedMain = loop; }

void RunLoop::performAfterDelay(std::shared_ptr<void> target, std::string method, double delaySeconds,
                                std::function<void()> call) {
    const Nanoseconds due = now() + secondsToNanoseconds(delaySeconds);
    // The running number keeps keys unique: calls 7 and 8 due at the same nanosecond both fit, and
    // 7 runs first.
    calls_.emplace(CallKey{due, nextSequence_++}, Call{std::move(target), std::move(method), std::move(call)});
    scheduleChanged();
}

namespace {
constexpr std::string_view kHandleMethod = "handle";
}

DelayedCall RunLoop::performAfterDelay(double delaySeconds, std::function<void()> call) {
    // Only the token's address matters. The pending call shares ownership, so the address cannot
    // be reused while the call waits.
    auto token = std::make_shared<char>(0);
    performAfterDelay(token, std::string(kHandleMethod), delaySeconds, std::move(call));
    return DelayedCall(this, std::move(token));
}

DelayedCall& DelayedCall::operator=(DelayedCall&& other) noexcept {
    if (this != &other) {
        // The loop holds its own share of the old token, so without this the old call would stay
        // pending with no handle to drop it.
        cancel();
        loop_ = other.loop_;
        token_ = std::move(other.token_);
    }
    return *this;
}

void DelayedCall::cancel() {
    // An empty, moved-from or already cancelled handle has no token, and its loop is not touched.
    if (token_) loop_->cancelPerformRequests(token_.get(), kHandleMethod);
    token_.reset();
}

// False already while the call itself runs, as it leaves the map first.
bool DelayedCall::isPending() const { return token_ && loop_->pendingCallCount(token_.get(), kHandleMethod) > 0; }

void RunLoop::cancelPerformRequests(const void* target, std::string_view method) {
    const auto erased = std::erase_if(calls_, [&](const auto& entry) {
        return entry.second.target.get() == target && entry.second.method == method;
    });
    if (erased > 0) scheduleChanged();
}

std::size_t RunLoop::pendingCallCount(const void* target, std::string_view method) const {
    return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& entry) {
        return entry.second.target.get() == target && entry.second.method == method;
    }));
}

void RunLoop::cancelAllPerformRequests() {
    // Move out first: releasing a target may run a destructor that cancels.
    auto dropped = std::move(calls_);
    // A moved-from map has no guaranteed content; this makes it empty.
    calls_.clear();
    dropped.clear();
    scheduleChanged();
}

RunLoop::WatchId RunLoop::watchDescriptor(int fd, WatchCallback callback) {
    return addWatch(Watch{fd, false, std::move(callback)});
}

RunLoop::WatchId RunLoop::watchDescriptorForWriting(int fd, WatchCallback callback) {
    return addWatch(Watch{fd, true, std::move(callback)});
}

RunLoop::WatchId RunLoop::addWatch(Watch watch) {
    // Ids count up and are not reused, so a late event for an ended watch cannot reach a newer one
    // on the same descriptor.
    const WatchId id = nextWatchId_++;
    watches_.emplace(id, std::move(watch));
    scheduleChanged();
    return id;
}

void RunLoop::removeWatch(WatchId id) {
    if (watches_.erase(id) > 0) scheduleChanged();
}

void RunLoop::removeAllWatches() {
    watches_.clear();
    scheduleChanged();
}

std::optional<Nanoseconds> RunLoop::nextDeadline() const {
    if (calls_.empty()) return std::nullopt;
    return calls_.begin()->first.first;
}

bool RunLoop::runDueCalls() {
    const Nanoseconds turnTime = now();
    // If this is 12, call 11 may run now, while a zero-delay call it makes gets number 12 and
    // waits for the next turn. Without this limit, a call that keeps rescheduling itself could
    // hold the turn forever.
    const std::uint64_t madeBeforeTurn = nextSequence_;
    bool ranAny = false;
    // Calls made during this turn sort after every older call that is due, so
    // the first entry that is not due, or is new, ends the turn.
    while (!calls_.empty() && !stopped_) {
        auto first = calls_.begin();
        if (first->first.first > turnTime || first->first.second >= madeBeforeTurn) break;
        // Moved out and erased before running: the call may cancel others or clear the map, and
        // the local copy keeps its target alive until it returns.
        Call call = std::move(first->second);
        calls_.erase(first);
        call.run();
        ranAny = true;
    }
    return ranAny;
}

std::vector<WatchedDescriptor> RunLoop::watchedDescriptors() const {
    std::vector<WatchedDescriptor> result;
    result.reserve(watches_.size());
    for (const auto& [id, watch] : watches_) result.push_back(WatchedDescriptor{id, watch.fd, watch.forWriting});
    return result;
}

void RunLoop::descriptorReady(WatchId id, DescriptorEvents events) {
    auto found = watches_.find(id);
    // An earlier callback may have removed this watch after the driver took its list.
    if (found == watches_.end()) return;
    // Ending the watch first lets the callback watch the same descriptor again.
    WatchCallback callback = std::move(found->second.callback);
    watches_.erase(found);
    scheduleChanged();
    callback(events);
}

void RunLoop::setScheduleChangedHandler(std::function<void()> handler) {
    scheduleChangedHandler_ = std::move(handler);
}

namespace {

// One list for all loops, built on first use, so hooks can be added during static initialization.
std::vector<std::pair<const void*, std::function<void()>>>& aboutToWaitHooks() {
    static std::vector<std::pair<const void*, std::function<void()>>> hooks;
    return hooks;
}

}  // namespace

void RunLoop::addAboutToWaitHook(const void* owner, std::function<void()> hook) {
    aboutToWaitHooks().emplace_back(owner, std::move(hook));
}

void RunLoop::removeAboutToWaitHooks(const void* owner) {
    std::erase_if(aboutToWaitHooks(), [owner](const auto& hook) { return hook.first == owner; });
}

void RunLoop::aboutToWait() {
    // By index, each hook copied before it runs: a hook may add or remove hooks.
    auto& hooks = aboutToWaitHooks();
    // The size is read anew at each step, so a hook added by another runs in the same pass.
    for (std::size_t i = 0; i < hooks.size(); ++i) {
        const auto hook = hooks[i].second;
        hook();
    }
}

void RunLoop::scheduleChanged() const {
    // The handler is optional: PollDriver reads the schedule before each wait and sets none.
    if (scheduleChangedHandler_) scheduleChangedHandler_();
}

}  // namespace platform
