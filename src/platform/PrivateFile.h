// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// A secret is one line; a larger file is not a secret's file.
inline constexpr std::size_t kLargestPrivateFileBytes = 4096;

// The first line of a secret's file (a password, a token), without its line
// ending (LF, CR LF). None, with `error` set and the file named as `what`
// ("the MQTT password file /home/op/pw"), unless the file is a regular file
// (not a symbolic link: one to /proc/self/environ would hand out the whole
// environment) of the user's own, that no one else may read or write, of at
// most 4 KiB, and the line holds no NUL byte. Opened without waiting, so a
// FIFO or a device can never hold up the start.
std::optional<std::string> readPrivateFirstLine(const std::string& path, const std::string& what, std::string& error);

// Why a file named as `what` cannot be read as a regular file (missing,
// unreadable, a FIFO, a folder, a device); none when it can. A symbolic link
// is followed, as /etc/ssl/certs is made of them.
std::optional<std::string> regularFileProblem(const std::string& path, const std::string& what);

}  // namespace platform
