// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/BNCredentialFiles.h"

#include "platform/PrivateFile.h"
#include "platform/Utf8.h"

// Names the file for the platform helpers' messages: the path goes in as given for the file
// access, and as valid UTF-8 in the description.
std::optional<std::string> BNCredentialFiles::readPassword(const std::string& path, std::string& error) {
    return platform::readPrivateFirstLine(path, "the MQTT password file " + platform::validUtf8(path), error);
}

std::optional<std::string> BNCredentialFiles::caFileProblem(const std::string& path) {
    return platform::regularFileProblem(path, "the MQTT CA file " + platform::validUtf8(path));
}
