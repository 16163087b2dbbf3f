// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XdgPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

// Works out the config and state folders from the environment, with the home folder as the base
// for the fallbacks. The chosen profile is one value for the whole process, kept in the static
// here: setProfile() writes it and withProfile() adds it to both folders, so a change alters every
// later result. Nothing here touches the disk except createFolder(), which callers run themselves.
std::optional<std::string>& chosenProfile() {
    static std::optional<std::string> name;
    return name;
}

std::filesystem::path withProfile(const std::filesystem::path& folder) {
    const auto& name = chosenProfile();
    // With profile "north", a folder /a/b becomes /a/b/profiles/north.
    return name ? folder / "profiles" / *name : folder;
}

std::filesystem::path absoluteFromEnvironment(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return value;
    return fallback;
}

}  // namespace

std::filesystem::path XdgPaths::home() {
    const char* value = std::getenv("HOME");
    if (value != nullptr && value[0] == '/') return value;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path XdgPaths::configHome() {
    return absoluteFromEnvironment("XDG_CONFIG_HOME", home() / ".config");
}

std::filesystem::path XdgPaths::stateHome() {
    return absoluteFromEnvironment("XDG_STATE_HOME", home() / ".local" / "state");
}

std::filesystem::path XdgPaths::configFolder() { return withProfile(configHome() / "brintle-control"); }

std::filesystem::path XdgPaths::stateFolder() { return withProfile(stateHome() / "brintle-control"); }

void XdgPaths::setProfile(std::optional<std::string> name) { chosenProfile() = std::move(name); }

const std::optional<std::string>& XdgPaths::profile() { return chosenProfile(); }

bool XdgPaths::isProfileName(const std::string& name) {
    constexpr std::size_t kLongest = 64;
    if (name.empty() || name.size() > kLongest) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

bool XdgPaths::createFolder(const std::filesystem::path& folder) {
    struct stat info{};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        // stat succeeded and left errno without a cause, so the reason for the failure is set by
        // hand.
        errno = ENOTDIR;
        return false;
    }
    const auto parent = folder.parent_path();
    // Parents are made first, since mkdir creates one level only. The root is its own parent,
    // which ends the recursion.
    if (!parent.empty() && parent != folder && !createFolder(parent)) return false;
    // Another process may create the folder between the stat and this call, so EEXIST counts as
    // success.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace platform
