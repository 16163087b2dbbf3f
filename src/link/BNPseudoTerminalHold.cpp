// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/BNPseudoTerminalHold.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Recognises pseudo-terminals by device number and keeps one open so that its number is not
// reused. The constructor opens only a path that is itself a pseudo-terminal; otherwise fd_ stays
// -1 and otherSideIsOpen answers false.
bool BNPseudoTerminalHold::isPseudoTerminal(const struct stat& info) {
    const unsigned kind = major(info.st_rdev);
    return S_ISCHR(info.st_mode) && (kind == 3 || (kind >= 136 && kind <= 143));  // BSD and Unix98 slaves
}

bool BNPseudoTerminalHold::isNamedByNumber(const std::string& path) {
    struct stat info{};
    // lstat does not follow links, so a symbolic link to a terminal gives false. Only a missing
    // path is judged by its name.
    if (::lstat(path.c_str(), &info) == 0) return isPseudoTerminal(info);
    return path.starts_with("/dev/pts/");
}

BNPseudoTerminalHold::BNPseudoTerminalHold(const std::string& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !isPseudoTerminal(info)) return;
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

BNPseudoTerminalHold::~BNPseudoTerminalHold() {
    if (fd_ >= 0) ::close(fd_);
}

bool BNPseudoTerminalHold::otherSideIsOpen() const {
    if (fd_ < 0) return false;
    // No events are requested: poll reports hang-ups and errors regardless, and the zero timeout
    // keeps it from waiting.
    pollfd watched{fd_, 0, 0};
    // The kernel hangs the terminal up when its other side closes.
    return ::poll(&watched, 1, 0) == 0 || (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}
