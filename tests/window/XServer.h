// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/ChildProcess.h"

// A real X server (Xvfb) of a given screen size with a window manager
// (openbox) on it, as a user's desktop has, for the life of the object.
class XServer {
public:
    // `screen` as "1280x800".
    explicit XServer(const std::string& screen);
    // Why there is no server, in plain words; empty when it runs.
    const std::string& problem() const { return problem_; }
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

private:
    std::string problem_;
    std::string display_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
};
