// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNQtRunLoopDriver.h"

#include <QAbstractEventDispatcher>

#include <poll.h>

#include <chrono>
#include <climits>

#include "platform/SteadyClock.h"

BNQtRunLoopDriver::BNQtRunLoopDriver(std::shared_ptr<platform::Clock> clock)
    : loop_(clock ? std::move(clock) : std::make_shared<platform::SteadyClock>()) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { runCoreCallback([this] { loop_.runDueCalls(); }); });
    loop_.setScheduleChangedHandler([this] { scheduleChanged(); });
    scheduleChanged();
    // Qt's loop is about to sleep: the core's loop is, too.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { loop_.aboutToWait(); });
    }
}

BNQtRunLoopDriver::~BNQtRunLoopDriver() { loop_.setScheduleChangedHandler(nullptr); }

void BNQtRunLoopDriver::scheduleChanged() {
    if (inCoreCallback_) {
        scheduleChangedInCallback_ = true;  // synced once, as the callback returns
        return;
    }
    syncNotifiers();
    if (timerSyncQueued_) return;
    timerSyncQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            timerSyncQueued_ = false;
            syncTimer();
        },
        Qt::QueuedConnection);
}

// Each change to Qt's socket notifiers or a posted event wakes Qt's loop
// again; a reply read and its watch renewed in one callback need neither.
void BNQtRunLoopDriver::runCoreCallback(const std::function<void()>& callback) {
    const bool outermost = !inCoreCallback_;
    inCoreCallback_ = true;
    callback();
    if (!outermost) return;
    inCoreCallback_ = false;
    if (scheduleChangedInCallback_) {
        scheduleChangedInCallback_ = false;
        syncNotifiers();
    }
    syncTimer();
}

void BNQtRunLoopDriver::syncTimer() {
    const auto deadline = loop_.nextDeadline();
    if (!deadline) {
        timer_.stop();
        return;
    }
    // A far deadline fires early, finds nothing due and re-arms: QTimer takes an int.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - loop_.now()).count();
    timer_.start(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait, 0, INT_MAX)));
}

void BNQtRunLoopDriver::syncNotifiers() {
    watchesByDescriptor_.clear();
    for (const auto& watch : loop_.watchedDescriptors()) watchesByDescriptor_[{watch.fd, watch.forWriting}].insert(watch.id);
    for (const auto& [watched, ids] : watchesByDescriptor_) {
        auto& notifier = notifiers_[watched];
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(watched.first, watched.second ? QSocketNotifier::Write
                                                                                      : QSocketNotifier::Read);
            connect(notifier.get(), &QSocketNotifier::activated, this,
                    [this, watched = watched] { descriptorActivated(watched); });
        }
        if (!notifier->isEnabled()) {
            notifier->setEnabled(true);
            ++notifierSwitches_;
        }
    }
    for (const auto& [watched, notifier] : notifiers_) {
        if (notifier->isEnabled() && watchesByDescriptor_.count(watched) == 0) {
            notifier->setEnabled(false);
            ++notifierSwitches_;
        }
    }
}

void BNQtRunLoopDriver::descriptorActivated(Watched watched) {
    // The notifier says only "readable" or "writable"; poll tells a hang-up from data.
    pollfd state{watched.first, static_cast<short>(watched.second ? POLLOUT : POLLIN), 0};
    ::poll(&state, 1, 0);
    const platform::DescriptorEvents events{(state.revents & POLLIN) != 0, (state.revents & POLLHUP) != 0,
                                            (state.revents & (POLLERR | POLLNVAL)) != 0,
                                            (state.revents & POLLOUT) != 0};
    const auto found = watchesByDescriptor_.find(watched);
    if (found == watchesByDescriptor_.end()) return;
    // Each delivery ends its watch; the notifiers are synced as the callback returns.
    const auto ids = found->second;
    runCoreCallback([&] {
        for (const auto id : ids) loop_.descriptorReady(id, events);
    });
}
