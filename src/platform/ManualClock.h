// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"

namespace platform {

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    Nanoseconds now() const override { return now_; }
    void setNow(Nanoseconds time) { now_ = time; }

private:
    Nanoseconds now_{0};
};

}  // namespace platform
