// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNPlatformPlugins.h"

#include <QLibraryInfo>

#include <cstdlib>
#include <string_view>

namespace {

// An unset variable and one set to nothing both read as empty, so callers test only empty().
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::vector<std::filesystem::path> BNPlatformPlugins::folders() {
    std::vector<std::filesystem::path> found;
    // Taken as the plugin folder itself: nothing is appended, unlike the two sources below.
    if (const std::string own = environment("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.empty()) found.emplace_back(own);
    const std::string extra = environment("QT_PLUGIN_PATH");
    // Empty parts are skipped: "/a::/b" gives /a/platforms and /b/platforms. After the last colon
    // find returns npos, which min cuts to the string's size, so start then passes the end and the
    // loop stops.
    for (std::size_t start = 0; start < extra.size();) {
        const std::size_t end = std::min(extra.find(':', start), extra.size());
        if (end > start) found.push_back(std::filesystem::path(extra.substr(start, end - start)) / "platforms");
        start = end + 1;
    }
    found.push_back(std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms");
    return found;
}

std::optional<std::string> BNPlatformPlugins::missingWayland(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        // With an error code, a folder that cannot be opened yields no entries instead of
        // throwing, and the search goes on to the next.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename().string().starts_with("libqwayland")) return std::nullopt;
        }
    }
    return "this is a Wayland desktop without X11, and Qt's Wayland platform plugin is not installed: "
           "install qt6-wayland (sudo apt install qt6-wayland), or run with --headless";
}

bool BNPlatformPlugins::onlyWayland() {
    return environment("QT_QPA_PLATFORM").empty() && environment("DISPLAY").empty() &&
           !environment("WAYLAND_DISPLAY").empty();
}
