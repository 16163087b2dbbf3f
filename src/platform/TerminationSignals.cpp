// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TerminationSignals.h"

#include <signal.h>

#include "platform/SignalDescriptor.h"

namespace platform {

// Passes the three signals to SignalDescriptor::open and returns its result: a descriptor or -1.
int TerminationSignals::openDescriptor() { return SignalDescriptor::open({SIGINT, SIGTERM, SIGHUP}); }

}  // namespace platform
