// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace platform {

// Waits up to `timeout` (none: without limit) for the run loop's watched
// descriptors and hands each one that became ready back to the loop.
// Returns how many were ready; 0 on timeout or when interrupted by a signal.
int pollWatchedDescriptors(RunLoop& loop, std::optional<Nanoseconds> timeout);

}  // namespace platform
