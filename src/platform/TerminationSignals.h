// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// SIGINT, SIGTERM and SIGHUP on a descriptor (see SignalDescriptor): the
// quit path then runs on the run loop. Call it before the window toolkit,
// or anything else, starts a thread.
class TerminationSignals {
public:
    static int openDescriptor();
};

}  // namespace platform
