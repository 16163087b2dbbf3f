#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <map>
#include <memory>
#include <set>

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

private:
    void scheduleChanged();
    // Queued, so that a burst of changes in one turn re-arms the timer once.
    void syncTimer();
    // At once: a descriptor closed right after its watch ended must not be
    // polled again (Qt would warn of an invalid socket).
    void syncNotifiers();
    void descriptorActivated(int fd);

    platform::RunLoop loop_;
    platform::MainRunLoopScope mainScope_{loop_};
    QTimer timer_;
    std::map<int, std::unique_ptr<QSocketNotifier>> notifiers_;
    std::map<int, std::set<platform::RunLoop::WatchId>> watchesByDescriptor_;
    bool timerSyncQueued_ = false;
};
