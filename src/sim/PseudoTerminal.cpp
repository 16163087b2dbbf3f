// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace sim {

namespace {

// Opens both sides of a pseudo-terminal in the order the calls need: the master first, then grant
// and unlock, then the terminal side by its name. Each of these steps throws with errno on
// failure, while setting raw mode is only attempted.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) fail("ptsname_r");
    terminalPath_ = name;
    keptTerminal_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keptTerminal_ < 0) fail("open terminal side");
    termios raw{};
    if (::tcgetattr(keptTerminal_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(keptTerminal_, TCSANOW, &raw);
    }
}

PseudoTerminal::~PseudoTerminal() { hangUp(); }

void PseudoTerminal::hangUp() {
    if (keptTerminal_ >= 0) ::close(keptTerminal_);
    if (master_ >= 0) ::close(master_);
    // With both at -1, a second call closes nothing, such as the destructor's after an explicit
    // hangUp().
    keptTerminal_ = -1;
    master_ = -1;
}

}  // namespace sim
