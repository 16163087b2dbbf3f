// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"

namespace platform {

class SteadyClock final : public Clock {
public:
    Nanoseconds now() const override;
};

}  // namespace platform
