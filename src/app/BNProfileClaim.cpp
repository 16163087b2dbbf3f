// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNProfileClaim.h"

#include <cstdio>

#include "platform/XdgPaths.h"

// Settles which profile this process runs on and reports by return value: none to go on, 1 to
// exit. On either refusal the message is printed first and the lock then dropped, so the caller
// never gets a status together with a lock object.
std::optional<int> BNClaimProfile(const std::optional<std::string>& profile,
                                  std::unique_ptr<platform::ProfileLock>& lock) {
    // stateFolder() takes no profile, so the choice has to be made before the lock's path is built
    // from it.
    platform::XdgPaths::setProfile(profile);
    lock = std::make_unique<platform::ProfileLock>(platform::XdgPaths::stateFolder() / "lock");
    const std::string name = profile ? "the profile '" + *profile + "'" : std::string("the default profile");
    switch (lock->outcome()) {
    case platform::ProfileLock::Outcome::held:
        return std::nullopt;
    case platform::ProfileLock::Outcome::heldByAnother: {
        // A holder of 0 or less is taken as no known process id, and the message then names no
        // number.
        const std::string holder =
            lock->holder() > 0 ? "process " + std::to_string(lock->holder()) : std::string("another process");
        std::fprintf(stderr, "brintle-control: %s is in use by %s; stop it, or run this one with another --profile\n",
                     name.c_str(), holder.c_str());
        lock.reset();
        return 1;
    }
    case platform::ProfileLock::Outcome::unavailable:
        // Without the lock a second process could run on the same files and meter: refused.
        std::fprintf(stderr, "brintle-control: %s cannot be locked against a second process (%s)\n", name.c_str(),
                     lock->problem().c_str());
        // The reset comes after the message because problem() is read from the lock itself.
        lock.reset();
        return 1;
    }
    return std::nullopt;
}
