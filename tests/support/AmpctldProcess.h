// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Debian's real ampctld with its dummy amplifier (-m 1) on `port` of the
// loopback address; killed when destroyed.
class AmpctldProcess {
public:
    static bool isInstalled();

    explicit AmpctldProcess(int port);
    AmpctldProcess(const AmpctldProcess&) = delete;
    AmpctldProcess& operator=(const AmpctldProcess&) = delete;
    ~AmpctldProcess() { kill(); }

    // Listening: a connection was taken.
    bool isRunning() const { return pid_ > 0; }
    void kill();

private:
    pid_t pid_ = -1;
};
