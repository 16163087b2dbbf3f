#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ProfileLock.h"

// Chooses the profile's folders for this process and takes its lock. None
// when the process may go on (`lock` then holds it, or is empty when no lock
// could be made, which is said); else the exit status, the reason said on
// standard error.
std::optional<int> BNClaimProfile(const std::optional<std::string>& profile,
                                  std::unique_ptr<platform::ProfileLock>& lock);
