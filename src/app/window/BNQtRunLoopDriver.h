#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <map>
#include <memory>

#include "platform/RunLoop.h"

// Drives the run loop inside Qt's event loop, so the window has exactly one:
// a precise single-shot QTimer for the next due call, and a QSocketNotifier
// for each watched descriptor. It adapts the loop; the core runs unchanged.
class BNQtRunLoopDriver : public QObject {
public:
    explicit BNQtRunLoopDriver(std::shared_ptr<platform::Clock> clock = nullptr);
    ~BNQtRunLoopDriver() override;

    platform::RunLoop& runLoop() { return loop_; }

private:
    // Re-arms the timer and matches the notifiers to the watches; queued, so
    // that it never runs inside the loop's own bookkeeping.
    void scheduleSync();
    void sync();
    void syncTimer();
    void syncNotifiers();
    void descriptorActivated(platform::RunLoop::WatchId id, int fd);

    platform::RunLoop loop_;
    platform::RunLoop* previousMain_;
    QTimer timer_;
    std::map<platform::RunLoop::WatchId, std::unique_ptr<QSocketNotifier>> notifiers_;
    bool syncQueued_ = false;
};
