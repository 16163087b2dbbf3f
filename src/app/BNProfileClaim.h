// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ProfileLock.h"

// Chooses the profile's folders for this process and takes its lock. None
// when the process may go on (`lock` then holds it); else the exit status,
// the reason said on standard error: the profile is in use, or no lock
// could be made (a lock file that is a folder or a symbolic link).
std::optional<int> BNClaimProfile(const std::optional<std::string>& profile,
                                  std::unique_ptr<platform::ProfileLock>& lock);
