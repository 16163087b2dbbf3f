// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/BNLaunchOptions.h"

// What reading brintle-control's command line came to: the options to run
// with, or the exit status when it has already been answered (help, version:
// 0; a usage error: 2).
struct BNCommandLine {
    std::optional<BNLaunchOptions> options;
    int exitStatus = 0;
};

// One parser for both front ends, so that the window program reads the very
// command line that brintle-control was given. `arguments` leave out the
// program's name.
BNCommandLine BNReadCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
BNCommandLine BNReadCommandLine(int argc, char** argv);

extern const char* const kBNVersionText;
