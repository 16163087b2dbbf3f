// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNWindowProgram.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// An unset variable and an empty one look the same to the callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Tries a real connection and closes it at once, because a socket file can outlive the server that
// made it.
bool canConnect(const std::string& socketPath, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte. The address is zeroed, so writing the name from
    // position 1 leaves that byte in place.
    const std::size_t offset = abstract ? 1 : 0;
    // Keeps the copy within sun_path, with at least one zero byte left after the name.
    if (socketPath.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Every byte counted is part of an abstract name, so the length must stop at its last
    // character. For "/tmp/.X11-unix/X0", 17 characters, it is the offset of sun_path plus 18 when
    // abstract, plus 17 as a file.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socketPath.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// A local X display (":N" or ":N.S") is a socket we can try; Qt would abort
// on a dead one. Other forms (host:N, ssh forwarding) are left to Qt.
bool localXServerAnswers(const std::string& display) {
    if (display.size() < 2 || display[0] != ':') return true;
    // ":0.1" has its dot at 2, so one character is taken: "0". Without a dot the count is huge and
    // substr stops at the end, so ":10" gives "10".
    const std::string number = display.substr(1, display.find('.') - 1);
    const std::string socketPath = "/tmp/.X11-unix/X" + number;
    return canConnect(socketPath, false) || canConnect(socketPath, true);
}

// A Wayland display is a socket in the runtime folder, or a path of its own.
bool waylandCompositorAnswers(const std::string& name) {
    // `name` must not be empty; the caller has checked that.
    const std::string socketPath = name[0] == '/' ? name : environment("XDG_RUNTIME_DIR") + "/" + name;
    return canConnect(socketPath, false);
}

}  // namespace

std::optional<std::string> BNMissingDisplayReason() {
    // A platform named outright is left to Qt, with no display tried.
    if (!environment("QT_QPA_PLATFORM").empty()) return std::nullopt;
    const std::string display = environment("DISPLAY");
    if (const std::string wayland = environment("WAYLAND_DISPLAY"); !wayland.empty()) {
        if (waylandCompositorAnswers(wayland)) return std::nullopt;
        // A dead Wayland socket is final only when DISPLAY is empty; otherwise the X display is
        // tried next.
        if (display.empty()) {
            return "no display found: nothing answers on WAYLAND_DISPLAY=" + wayland +
                   "; run with --headless, or start the compositor";
        }
    }
    if (display.empty()) return "no display found: run with --headless, or set DISPLAY";
    if (!localXServerAnswers(display)) {
        return "no display found: nothing answers on DISPLAY=" + display + "; run with --headless, or start the X server";
    }
    return std::nullopt;
}

std::optional<std::string> BNFindWindowProgram() {
    std::error_code error;
    // The link gives the running executable whatever the working folder or argv[0]. If it cannot
    // be read, only the installed path is tried.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::filesystem::path> candidates;
    if (!error) {
        candidates.push_back(self.parent_path() / BRINTLE_WINDOW_RELATIVE_PATH);
        candidates.push_back(self.parent_path() / "brintle-window");  // the build tree
    }
    candidates.emplace_back(BRINTLE_WINDOW_INSTALLED_PATH);
    for (const auto& candidate : candidates) {
        // The first candidate that may be executed wins, so the order above is the preference. The
        // path is tidied as text alone, without resolving links.
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
    }
    return std::nullopt;
}

int BNExecWindowProgram(char** argv) {
    if (!BRINTLE_HAS_WINDOW) {
        std::fprintf(stderr, "brintle-control: this build has no window; run with --headless\n");
        return 1;
    }
    const auto program = BNFindWindowProgram();
    if (!program) {
        std::fprintf(stderr, "brintle-control: the window program (brintle-window) is not installed; "
                             "--headless runs without it\n");
        return 1;
    }
    ::execv(program->c_str(), argv);
    // Reached only when execv has failed, as success never returns. errno is still its own here,
    // so no other call may come between.
    std::fprintf(stderr, "brintle-control: cannot start %s: %s\n", program->c_str(), std::strerror(errno));
    return 1;
}
