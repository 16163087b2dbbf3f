// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BackgroundSync.h"

#include <aio.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

// Runs one fsync through POSIX AIO and polls it from the run loop. start() queues the request and
// arms a timer; check() re-arms it while the request is in progress, then finish() frees the
// request and reports the result. wait() instead blocks until the end and drops the callback. A
// non-null request_ is what marks a sync as running.
BackgroundSync::BackgroundSync(RunLoop& loop) : loop_(loop) {}

BackgroundSync::~BackgroundSync() { wait(); }

bool BackgroundSync::start(int fd, Done done) {
    if (isRunning()) return false;
    auto request = std::make_unique<aiocb>();
    std::memset(request.get(), 0, sizeof(aiocb));
    request->aio_fildes = fd;
    request->aio_sigevent.sigev_notify = SIGEV_NONE;
    if (::aio_fsync(O_SYNC, request.get()) != 0) {
        // Saved at once, since later calls may overwrite errno before the timer fires.
        const int error = errno;
        checkTimer_ = loop_.performAfterDelay(0.0, [done = std::move(done), error] { done(error); });
        return true;
    }
    request_ = std::move(request);
    done_ = std::move(done);
    nextCheckSeconds_ = kFirstCheckSeconds;
    checkTimer_ = loop_.performAfterDelay(nextCheckSeconds_, [this] { check(); });
    return true;
}

void BackgroundSync::check() {
    if (::aio_error(request_.get()) == EINPROGRESS) {
        // Delays go 5, 10, 20, 40, 80, 160 ms, then stay at 200 ms.
        nextCheckSeconds_ = std::min(nextCheckSeconds_ * 2.0, kLongestCheckInterval);
        checkTimer_ = loop_.performAfterDelay(nextCheckSeconds_, [this] { check(); });
        return;
    }
    finish();
}

void BackgroundSync::finish() {
    const int error = ::aio_error(request_.get());
    ::aio_return(request_.get());
    request_.reset();
    // Moved out with request_ already cleared, so the callback can call start() again without its
    // new callback being overwritten.
    Done done = std::move(done_);
    done_ = nullptr;
    done(error);
}

void BackgroundSync::wait() {
    if (!isRunning()) return;
    checkTimer_.cancel();
    const aiocb* const list[] = {request_.get()};
    while (::aio_error(request_.get()) == EINPROGRESS) ::aio_suspend(list, 1, nullptr);
    ::aio_return(request_.get());
    request_.reset();
    done_ = nullptr;
}

}  // namespace platform
