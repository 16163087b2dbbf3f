// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// Why no window can be shown here, in one plain sentence; none when a
// display (X11, Wayland, or a Qt platform named in QT_QPA_PLATFORM) is there.
std::optional<std::string> BNMissingDisplayReason();

// Where the window program is: beside the running executable's install
// layout (bin/ -> libexec/brintle-control/), beside it in the build tree,
// then where the package installs it. None when it is nowhere.
std::optional<std::string> BNFindWindowProgram();

// Replaces the process with the window program, handing it the same command
// line. Returns only on failure, with the exit status to use after saying why.
int BNExecWindowProgram(char** argv);
