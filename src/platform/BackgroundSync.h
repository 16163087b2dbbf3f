// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include "platform/RunLoop.h"

struct aiocb;

namespace platform {

// fsync off the run loop: glibc's POSIX AIO waits for the disk on a thread
// of its own, and the run loop looks for the end soon after the start and
// then less often, so a slow disk never holds the polling. One at a time.
class BackgroundSync {
public:
    // 0 when the data reached the disk, else fsync's errno.
    using Done = std::function<void(int error)>;
    static constexpr double kFirstCheckSeconds = 0.005;
    static constexpr double kLongestCheckInterval = 0.2;

    explicit BackgroundSync(RunLoop& loop);
    // A sync still running is waited for: the descriptor it syncs may close next.
    ~BackgroundSync();
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // False, starting nothing, while one is running. `fd` stays open until
    // `done` is told (or wait() returns). A sync that cannot start is told
    // on a later turn with its errno.
    bool start(int fd, Done done);
    bool isRunning() const { return request_ != nullptr; }
    // Until the running one has ended; its `done` is not told.
    void wait();

private:
    void check();
    void finish();

    RunLoop& loop_;
    std::unique_ptr<aiocb> request_;
    Done done_;
    double nextCheckSeconds_ = kFirstCheckSeconds;
    DelayedCall checkTimer_;
};

}  // namespace platform
