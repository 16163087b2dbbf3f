#pragma once

namespace platform {

// SIGINT, SIGTERM and SIGHUP, blocked for the process and delivered instead
// as data on the returned descriptor (a signalfd), which a run loop can
// watch: the quit path then runs on the loop like any other event.
//
// Call it before any thread starts: a thread started earlier keeps the
// signals unblocked and would take them with their default action (the
// window toolkit starts threads of its own). When no descriptor can be made
// the signals are unblocked again and -1 is returned.
class TerminationSignals {
public:
    static int openDescriptor();
};

}  // namespace platform
