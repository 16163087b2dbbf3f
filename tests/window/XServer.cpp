// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/XServer.h"

#include <unistd.h>

namespace {
constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kOpenbox = "/usr/bin/openbox";
}  // namespace

// The return on "managing" is the one exit that leaves problem_ empty, so callers must test
// problem() before using display().
XServer::XServer(const std::string& screen) {
    if (::access(kXvfb, X_OK) != 0) {
        problem_ = "Xvfb is not installed (Debian package xvfb; scripts/setup.sh test installs it)";
        return;
    }
    if (::access(kOpenbox, X_OK) != 0) {
        problem_ = "openbox is not installed (Debian package openbox; scripts/setup.sh test installs it)";
        return;
    }
    // With -displayfd 1, Xvfb picks a free display number itself and writes it to stdout, so
    // parallel runs don't collide. A screen of "1280x800" becomes "1280x800x24", 24 being the
    // colour depth.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kXvfb, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen + "x24"});
    const auto number = server_->readLine();
    if (!number) {
        problem_ = "Xvfb did not start";
        return;
    }
    // A reply of "99" gives ":99", which openbox needs in DISPLAY to find this server.
    display_ = ":" + *number;
    // Openbox runs the start-up command once it manages the screen.
    windowManager_ = std::make_unique<ChildProcess>(std::vector<std::string>{kOpenbox, "--startup", "echo managing"},
                                                    std::map<std::string, std::string>{{"DISPLAY", display_}});
    // Other output lines are skipped; the loop ends without success once readLine() yields no
    // line.
    for (auto line = windowManager_->readLine(); line; line = windowManager_->readLine()) {
        if (*line == "managing") return;
    }
    problem_ = "openbox did not start on " + display_;
}
