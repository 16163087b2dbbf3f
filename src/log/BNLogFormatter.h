// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>

#include "log/BNLogArgument.h"

// Renders a checked log format with its arguments. Locale-independent: the
// decimal point is always ".", whatever the process's C locale says.
std::string BNFormatLogMessage(const char* format, std::span<const BNLogArgument> arguments);
