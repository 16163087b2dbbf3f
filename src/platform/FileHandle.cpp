// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileHandle.h"

#include <unistd.h>

#include <cerrno>

#include "platform/NotificationCenter.h"

namespace platform {

// Wraps a descriptor with one-shot readiness notices and plain read and write loops. A wait
// registers a loop watch whose callback posts the notification; the observer then usually calls
// availableData() and asks for another wait. The destructor removes a pending watch because its
// callback captures this.
FileHandle::FileHandle(int fd, NotificationCenter& center, RunLoop& loop) : fd_(fd), center_(center), loop_(loop) {}

FileHandle::~FileHandle() {
    if (watch_) loop_.removeWatch(*watch_);
}

void FileHandle::waitForDataInBackgroundAndNotify() {
    if (watch_) return;
    watch_ = loop_.watchDescriptor(fd_, [this](DescriptorEvents events) {
        // Cleared before posting, so an observer can request the next wait from inside the
        // notification.
        watch_.reset();
        lastEvents_ = events;
        center_.post(kFileHandleDataAvailableNotification, this);
    });
}

std::vector<std::uint8_t> FileHandle::availableData() {
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[1024];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        data.insert(data.end(), buffer, buffer + got);
        // A short read ends the loop: 2500 waiting bytes can arrive as 1024, 1024 and 452.
        if (static_cast<std::size_t>(got) < sizeof buffer) break;
    }
    return data;
}

bool FileHandle::writeData(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // Earlier passes may already have written part of the data when this returns false.
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace platform
