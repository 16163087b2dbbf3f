// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/BNPortHolder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

// "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF": the pid, and the file as
// major:minor (hexadecimal) of its file system and inode. Waiters ("->") hold nothing.
std::optional<pid_t> lockOwner(const struct stat& file) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        // The kind is read on its own first because a waiter's line has "->" in that place, which
        // shifts the later fields by one. A line that is too short or has no numeric pid is
        // skipped.
        if (!(fields >> number >> kind) || kind == "->" || !(fields >> mode >> access >> pid >> where)) continue;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
        // The lock table names the file system that holds the file, so st_dev is compared, not
        // st_rdev. In the example above, 00:05:87 matches major 0, minor 5 and inode 87. Locks
        // that belong to no single process are listed with a pid that is not positive.
        if (pid > 0 && major == ::major(file.st_dev) && minor == ::minor(file.st_dev) && inode == file.st_ino) {
            return static_cast<pid_t>(pid);
        }
    }
    return std::nullopt;
}

// The whole name must be a number: "1234" gives 1234, while "self" and "12ab" give nothing.
std::optional<pid_t> pidOf(const std::string& name) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return pid;
}

bool holdsDevice(const std::filesystem::path& process, dev_t device) {
    std::error_code error;
    // A directory that cannot be opened sets the error and yields no entries, so that process
    // counts as not holding the device.
    for (const auto& entry : std::filesystem::directory_iterator(process / "fd", error)) {
        struct stat opened{};
        // stat follows the descriptor's link to the open file, and st_rdev matches under whatever
        // path the device was opened.
        if (::stat(entry.path().c_str(), &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == device) return true;
    }
    return false;
}

std::optional<pid_t> otherProcessHolding(dev_t device) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::optional<pid_t> pid = pidOf(entry.path().filename().string());
        if (pid && *pid != ::getpid() && holdsDevice(entry.path(), device)) return pid;
    }
    return std::nullopt;
}

}  // namespace

std::optional<pid_t> BNPortHolder(const std::string& path) {
    struct stat file{};
    if (::stat(path.c_str(), &file) != 0) return std::nullopt;
    if (const auto owner = lockOwner(file)) return owner;
    // st_rdev identifies a device only for device files, so a regular file or directory ends the
    // search here.
    if (!S_ISCHR(file.st_mode)) return std::nullopt;
    return otherProcessHolding(file.st_rdev);
}
