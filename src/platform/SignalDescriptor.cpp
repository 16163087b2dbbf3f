// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SignalDescriptor.h"

#include <signal.h>
#include <sys/signalfd.h>

namespace platform {

// Builds one signal set, blocks it, then hands the same set to signalfd; in this order a signal
// arriving between the two calls stays pending for the descriptor.
int SignalDescriptor::open(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : signals) sigaddset(&set, number);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) sigprocmask(SIG_UNBLOCK, &set, nullptr);
    return fd;
}

}  // namespace platform
