// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/MainRunLoopScope.h"
#include "platform/RunLoop.h"

// Drives the run loop inside Qt's event loop, so the window has exactly one:
// a precise single-shot QTimer for the next due call, and one QSocketNotifier
// per descriptor, switched on while the descriptor is watched, and the
// "about to wait" hooks when Qt's loop is about to block. It adapts the
// loop; the core runs unchanged.
class BNQtRunLoopDriver : public QObject {
public:
    explicit BNQtRunLoopDriver(std::shared_ptr<platform::Clock> clock = nullptr);
    ~BNQtRunLoopDriver() override;

    platform::RunLoop& runLoop() { return loop_; }
    // How often a descriptor's Qt notifier was switched on or off.
    int notifierSwitches() const { return notifierSwitches_; }

private:
    void scheduleChanged();
    // Queued, so that a burst of changes in one turn re-arms the timer once.
    void syncTimer();
    // At once, or as the core's callback returns, before Qt polls again: a
    // descriptor closed right after its watch ended must not be polled (Qt
    // would warn of an invalid socket).
    void syncNotifiers();
    // A descriptor watched for reading, or for writing: one notifier each.
    using Watched = std::pair<int, bool>;
    void descriptorActivated(Watched watched);
    // Runs the core, then syncs the notifiers and the timer once.
    void runCoreCallback(const std::function<void()>& callback);

    platform::RunLoop loop_;
    platform::MainRunLoopScope mainScope_{loop_};
    QTimer timer_;
    std::map<Watched, std::unique_ptr<QSocketNotifier>> notifiers_;
    std::map<Watched, std::set<platform::RunLoop::WatchId>> watchesByDescriptor_;
    bool timerSyncQueued_ = false;
    bool inCoreCallback_ = false;
    int notifierSwitches_ = 0;
    bool scheduleChangedInCallback_ = false;
};
