// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// Whether the X server the window would open on lets this program in,
// asked before Qt starts: Qt aborts on a server that refuses the
// connection (no authorisation), where one plain line is due.
class BNXServerRefusal {
public:
    // Why the window cannot open on $DISPLAY; none when it can, or when Qt
    // would not use X (another platform chosen, or a Wayland session).
    static std::optional<std::string> reason();
};
