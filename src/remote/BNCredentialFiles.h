// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// The files the remote station's credentials come from, opened so that none
// can hold up the start (a FIFO, a device) and a password is read only from
// the user's own private file, never through a symbolic link (one to
// /proc/self/environ would send the whole environment as the password).
class BNCredentialFiles {
public:
    // The first line of the file, as platform::readPrivateFirstLine reads it.
    static std::optional<std::string> readPassword(const std::string& path, std::string& error);

    // Why a CA certificate file cannot be used (missing, unreadable, not a
    // regular file); none when it can. A symbolic link is followed, as
    // /etc/ssl/certs is made of them.
    static std::optional<std::string> caFileProblem(const std::string& path);
};
