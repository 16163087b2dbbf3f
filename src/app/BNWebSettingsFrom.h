// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "app/BNLaunchOptions.h"
#include "platform/UserDefaults.h"
#include "web/BNWebServer.h"

// The web server's settings from the command line (--http), else from the
// settings store ("httpListen"): none when it is not wanted. Its socket is
// opened here, at start. The token comes from --http-token-file (the user's
// own private regular file) or the environment variable BRINTLE_HTTP_TOKEN.
// None with `error` set, and `exitStatus` 2 for an address that cannot be
// listened on or 1 for a settings value or token that cannot be used, when
// it cannot start.
std::optional<BNWebSettings> BNWebSettingsFrom(const BNLaunchOptions& options, const platform::UserDefaults& defaults,
                                               std::string& error, int& exitStatus);
