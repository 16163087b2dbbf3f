// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/RunLoop.h"

namespace platform {

class NotificationCenter;

// Posted on the main run loop when a handle's background wait sees its
// descriptor readable. The object is the FileHandle*.
inline constexpr const char* kFileHandleDataAvailableNotification = "FileHandleDataAvailableNotification";

// A handle on a descriptor that it does not own: it never closes it.
class FileHandle {
public:
    // Its notices are posted on `center`, its waits run on `loop`; both outlive it.
    FileHandle(int fd, NotificationCenter& center, RunLoop& loop);
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // Asks for one data-available notification, posted on a later turn of
    // the main run loop once the descriptor is readable. A wait already
    // pending is kept, not doubled.
    void waitForDataInBackgroundAndNotify();
    // What the last finished wait saw; hangUp or error mean that the other
    // end is gone and a new wait would fire again at once.
    DescriptorEvents lastEvents() const { return lastEvents_; }

    // The bytes readable now; empty when there are none (EAGAIN) or on error.
    std::vector<std::uint8_t> availableData();
    // True when every byte was written.
    bool writeData(std::span<const std::uint8_t> bytes);

private:
    int fd_;
    NotificationCenter& center_;
    RunLoop& loop_;
    std::optional<RunLoop::WatchId> watch_;
    DescriptorEvents lastEvents_;
};

}  // namespace platform
