#pragma once

namespace platform {

// SIGINT and SIGTERM, blocked for the process and delivered instead as data
// on the returned descriptor (a signalfd), which a run loop can watch: the
// quit path then runs on the loop like any other event. -1 on failure.
class TerminationSignals {
public:
    static int openDescriptor();
};

}  // namespace platform
