// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Qt's platform plugins as this system has them, looked at before Qt
// starts, so that a missing one is one plain line instead of Qt's abort.
class BNPlatformPlugins {
public:
    // Where Qt looks for platform plugins: QT_QPA_PLATFORM_PLUGIN_PATH, the
    // "platforms" folders of QT_PLUGIN_PATH and of Qt's own plugin folder.
    static std::vector<std::filesystem::path> folders();
    // Why a Wayland-only session cannot show the window: no Wayland plugin
    // in `folders`; none when there is one.
    static std::optional<std::string> missingWayland(const std::vector<std::filesystem::path>& folders);
    // Whether Qt would have only Wayland to show the window on.
    static bool onlyWayland();
};
