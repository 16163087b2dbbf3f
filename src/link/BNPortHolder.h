// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The process that keeps a port we could not have: the owner of its
// advisory lock (/proc/locks), else another process that has it open. None
// when neither can be seen (another user's processes are hidden from us).
std::optional<pid_t> BNPortHolder(const std::string& path);
