// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProfileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/XdgPaths.h"

namespace platform {

namespace {

// Takes an exclusive flock() on a file and writes the process id into it, so that a process that
// comes second can name the holder. The open descriptor carries the lock: it stays open for the
// object's life, and closing it in the destructor lets go. The outcome stays unavailable until the
// lock is won or found taken.
pid_t pidIn(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    pid_t pid = 0;
    if (got > 0) std::from_chars(text, text + got, pid);
    return pid > 0 ? pid : 0;
}

}  // namespace

ProfileLock::ProfileLock(const std::filesystem::path& file) {
    if (!XdgPaths::createFolder(file.parent_path())) {
        problem_ = "cannot make the folder " + file.parent_path().string() + ": " + std::strerror(errno);
        return;
    }
    // Not through a symbolic link, and never waiting on a FIFO.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        problem_ = "cannot open " + file.string() + ": " + std::strerror(errno);
        return;
    }
    // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK. The file is changed only after
    // this succeeds, so a loser leaves the holder's id intact.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            outcome_ = Outcome::heldByAnother;
            // Read while the descriptor is still open; 0 if the holder has not written its id yet.
            holder_ = pidIn(fd_);
        } else {
            problem_ = "cannot lock " + file.string() + ": " + std::strerror(errno);
        }
        ::close(fd_);
        fd_ = -1;
        return;
    }
    outcome_ = Outcome::held;
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Should this fail, the lock holds all the same; only its holder's name is missing.
    [[maybe_unused]] const bool named =
        ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
}

ProfileLock::~ProfileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
