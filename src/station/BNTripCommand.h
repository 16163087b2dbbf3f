// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"

// A command the operator chose to run on a trip: a list of arguments, never
// through a shell, the values in environment variables beside the
// process's own. Started without waiting (posix_spawn), its end heard on the
// run loop (a pidfd), killed after kLongestSeconds with its process group;
// a child that left the group (setsid) is found by a mark in its
// environment and said once the command ends. Its output goes to
// standard error, so the headless lines stay whole. What goes wrong (it
// cannot start, fails, or is killed) is said at level 0.
class BNTripCommand {
public:
    static constexpr double kLongestSeconds = 10.0;

    // Told how it ended, in the words the trip's report uses: "ran the
    // command (exit 0)", "could not run the command: ...".
    using Ended = std::function<void(const std::string& outcome)>;

    // False, said, when it could not start (`ended` hears why, at once);
    // `runLoop` outlives it.
    static bool start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& values,
                      platform::RunLoop& runLoop, Ended ended = {});
    // How many started and have not ended yet; for tests.
    static std::size_t running();

    BNTripCommand(const BNTripCommand&) = delete;
    BNTripCommand& operator=(const BNTripCommand&) = delete;
    ~BNTripCommand();

private:
    BNTripCommand(std::string name, std::string mark, pid_t pid, int pidfd, platform::RunLoop& runLoop, Ended onEnded);
    void ended();
    void kill();
    void sayEscaped() const;

    // Ended commands are dropped at the next start() or running(), not inside their own callback.
    static void dropEnded();

    std::string name_;
    std::string mark_;  // NAME=VALUE in its environment and its children's
    Ended onEnded_;
    bool ended_ = false;
    pid_t pid_;
    int pidfd_;
    platform::RunLoop& runLoop_;
    std::optional<platform::RunLoop::WatchId> watch_;
    platform::DelayedCall killTimer_;
    bool killed_ = false;
};
