#pragma once

#include <filesystem>

namespace platform {

// The user's folders as the XDG base-directory rules give them: an absolute
// $XDG_CONFIG_HOME / $XDG_STATE_HOME, else ~/.config / ~/.local/state.
// Relative values are ignored. Read from the environment at every call.
class XdgPaths {
public:
    static std::filesystem::path home();
    static std::filesystem::path configHome();
    static std::filesystem::path stateHome();

    // Creates `folder` and any missing parents with mode 0700. True when it
    // exists as a folder afterwards.
    static bool createFolder(const std::filesystem::path& folder);
};

}  // namespace platform
