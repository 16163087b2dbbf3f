// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace platform {

// One process per profile: an exclusive lock on a file in the profile's
// state folder, held for the life of the process. The kernel lets go of it
// on any exit, a crash or SIGKILL included, so no stale lock is left.
class ProfileLock {
public:
    enum class Outcome { held, heldByAnother, unavailable };

    explicit ProfileLock(const std::filesystem::path& file);
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    ~ProfileLock();

    Outcome outcome() const { return outcome_; }
    // The process that holds it (heldByAnother; 0 when it did not say).
    pid_t holder() const { return holder_; }
    // Why no lock could be made (unavailable).
    const std::string& problem() const { return problem_; }

private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::unavailable;
    pid_t holder_ = 0;
    std::string problem_;
};

}  // namespace platform
