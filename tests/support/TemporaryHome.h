// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Points HOME, XDG_CONFIG_HOME and XDG_STATE_HOME at a fresh temporary
// folder for one test, and forgets the standard settings store, so tests
// never touch the real user's files. Restores everything when destroyed.
class TemporaryHome {
public:
    TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    ~TemporaryHome();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path configHome() const { return root_ / "config"; }
    std::filesystem::path stateHome() const { return root_ / "state"; }
    std::filesystem::path settingsFile() const { return configHome() / "brintle-control" / "settings.json"; }
    std::filesystem::path logFile() const { return stateHome() / "brintle-control" / "Brintle Control.log"; }

    // Writes `content` to `path`, creating its folders.
    static void writeFile(const std::filesystem::path& path, const std::string& content);
    static std::string readFile(const std::filesystem::path& path);

private:
    std::filesystem::path root_;
    std::optional<std::string> savedHome_, savedConfig_, savedState_;
};
