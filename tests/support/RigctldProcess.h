// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

// Debian's real rigctld with its dummy radio (-m 1), PTT working (-P RIG),
// on `port` of the loopback address; killed when destroyed.
class RigctldProcess {
public:
    static bool isInstalled();

    explicit RigctldProcess(int port);
    RigctldProcess(const RigctldProcess&) = delete;
    RigctldProcess& operator=(const RigctldProcess&) = delete;
    ~RigctldProcess() { kill(); }

    // It said it listens.
    bool isRunning() const { return pid_ > 0; }
    // As a crash would: SIGKILL, and waits.
    void kill();

private:
    pid_t pid_ = -1;
};
