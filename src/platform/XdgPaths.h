// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The user's folders as the XDG base-directory rules give them: an absolute
// $XDG_CONFIG_HOME / $XDG_STATE_HOME, else ~/.config / ~/.local/state.
// Relative values are ignored. Read from the environment at every call.
class XdgPaths {
public:
    static std::filesystem::path home();
    static std::filesystem::path configHome();
    static std::filesystem::path stateHome();

    // This program's own folders under those: brintle-control, or for a
    // profile brintle-control/profiles/NAME, so that each meter of a station
    // has its own settings, log and state. The profile is chosen once, at
    // start, before anything reads a file.
    static std::filesystem::path configFolder();
    static std::filesystem::path stateFolder();
    static void setProfile(std::optional<std::string> name);
    static const std::optional<std::string>& profile();
    // Letters, digits, '-' and '_', at most 64: a folder name on every system.
    static bool isProfileName(const std::string& name);

    // Creates `folder` and any missing parents with mode 0700. True when it
    // exists as a folder afterwards.
    static bool createFolder(const std::filesystem::path& folder);
};

}  // namespace platform
