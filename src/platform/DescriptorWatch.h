// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "platform/RunLoop.h"

namespace platform {

// A one-shot watch of a descriptor owned by its handle, as a delayed call is
// by DelayedCall: destroying or cancelling the handle removes the watch, so
// a descriptor closed after it is never polled. It must not outlive its run loop.
class DescriptorWatch {
public:
    DescriptorWatch() = default;
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;
    // Not movable: the pending watch refers to this handle.
    DescriptorWatch(DescriptorWatch&&) = delete;
    DescriptorWatch& operator=(DescriptorWatch&&) = delete;
    ~DescriptorWatch() { cancel(); }

    // Calls `callback` once, when `fd` has room to write (or is hung up, or in
    // error); replaces a watch this handle held.
    void watchForWriting(RunLoop& loop, int fd, RunLoop::WatchCallback callback) {
        cancel();
        loop_ = &loop;
        id_ = loop.watchDescriptorForWriting(fd, [this, callback = std::move(callback)](DescriptorEvents events) {
            id_.reset();  // the watch ended as it fired
            callback(events);
        });
    }
    void cancel() {
        if (id_ && loop_) loop_->removeWatch(*id_);
        id_.reset();
    }
    bool isPending() const { return id_.has_value(); }

private:
    RunLoop* loop_ = nullptr;
    std::optional<RunLoop::WatchId> id_;
};

}  // namespace platform
