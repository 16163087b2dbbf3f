#include "app/window/BNQtRunLoopDriver.h"

#include <poll.h>

#include <chrono>
#include <set>

#include "platform/SteadyClock.h"

BNQtRunLoopDriver::BNQtRunLoopDriver(std::shared_ptr<platform::Clock> clock)
    : loop_(clock ? std::move(clock) : std::make_shared<platform::SteadyClock>()), previousMain_(&platform::RunLoop::main()) {
    platform::RunLoop::setMain(&loop_);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        loop_.runDueCalls();
        scheduleSync();
    });
    loop_.setScheduleChangedHandler([this] { scheduleSync(); });
    scheduleSync();
}

BNQtRunLoopDriver::~BNQtRunLoopDriver() {
    loop_.setScheduleChangedHandler(nullptr);
    platform::RunLoop::setMain(previousMain_);
}

void BNQtRunLoopDriver::scheduleSync() {
    if (syncQueued_) return;
    syncQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
}

void BNQtRunLoopDriver::sync() {
    syncQueued_ = false;
    syncTimer();
    syncNotifiers();
}

void BNQtRunLoopDriver::syncTimer() {
    const auto deadline = loop_.nextDeadline();
    if (!deadline) {
        timer_.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - loop_.now());
    timer_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

void BNQtRunLoopDriver::syncNotifiers() {
    std::set<platform::RunLoop::WatchId> watched;
    for (const auto& [id, fd] : loop_.watchedDescriptors()) {
        watched.insert(id);
        if (notifiers_.count(id) != 0) continue;
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this,
                [this, id = id, fd = fd] { descriptorActivated(id, fd); });
        notifiers_.emplace(id, std::move(notifier));
    }
    for (auto it = notifiers_.begin(); it != notifiers_.end();) {
        if (watched.count(it->first) != 0) {
            ++it;
            continue;
        }
        it->second->setEnabled(false);
        it->second.release()->deleteLater();  // it may be the one whose signal is running
        it = notifiers_.erase(it);
    }
}

void BNQtRunLoopDriver::descriptorActivated(platform::RunLoop::WatchId id, int fd) {
    // The notifier says only "readable"; poll tells a hang-up from data.
    pollfd state{fd, POLLIN, 0};
    ::poll(&state, 1, 0);
    if (auto found = notifiers_.find(id); found != notifiers_.end()) found->second->setEnabled(false);
    loop_.descriptorReady(id, platform::DescriptorEvents{(state.revents & POLLIN) != 0, (state.revents & POLLHUP) != 0,
                                                         (state.revents & (POLLERR | POLLNVAL)) != 0});
    scheduleSync();
}
