// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNXServerRefusal.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Tells, before Qt starts, whether X would turn the window away: the environment shows if Qt would
// choose X, and only then is a trial connection made. An unset variable reads as empty.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A set QT_QPA_PLATFORM decides alone, by its start: "xcb" means X, "wayland;xcb" does not.
bool qtWouldUseX() {
    const std::string platform = environment("QT_QPA_PLATFORM");
    if (!platform.empty()) return platform.rfind("xcb", 0) == 0;
    return environment("WAYLAND_DISPLAY").empty() && !environment("DISPLAY").empty();
}

// libxcb writes the server's own refusal to standard error: that line is
// ours to say, once.
bool xServerLetsUsIn() {
    // The copy is numbered 3 or higher, clear of the standard descriptors. Standard error is
    // redirected only if it can be restored.
    const int savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && nowhere >= 0) ::dup2(nowhere, STDERR_FILENO);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool in = xcb_connection_has_error(connection) == 0;
    // A failed connection must be released too.
    xcb_disconnect(connection);
    if (savedStderr >= 0 && nowhere >= 0) ::dup2(savedStderr, STDERR_FILENO);
    if (nowhere >= 0) ::close(nowhere);
    if (savedStderr >= 0) ::close(savedStderr);
    return in;
}

}  // namespace

std::optional<std::string> BNXServerRefusal::reason() {
    if (!qtWouldUseX() || xServerLetsUsIn()) return std::nullopt;
    return "cannot open the window: the X server on DISPLAY=" + environment("DISPLAY") +
           " refused the connection (not authorised: is XAUTHORITY right?); run with --headless, or from a session "
           "on that display";
}
