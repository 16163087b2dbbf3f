// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>

namespace platform {

// Signals blocked for the process and delivered instead as data on the
// returned descriptor (a signalfd, non-blocking), which a run loop can
// watch: what they ask for then runs on the loop like any other event.
//
// Call it before any thread starts: a thread started earlier keeps the
// signals unblocked and would take them with their default action. When no
// descriptor can be made the signals are unblocked again and -1 is returned.
class SignalDescriptor {
public:
    static int open(std::initializer_list<int> signals);
};

}  // namespace platform
