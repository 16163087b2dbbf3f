// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// Posted once on the quit path, before the object graph is taken down.
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";

}  // namespace platform
