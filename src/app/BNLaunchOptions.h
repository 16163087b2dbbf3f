#pragma once

#include <optional>
#include <string>

// What the command line asked for.
struct BNLaunchOptions {
    bool headless = false;
    bool simulate = false;
    std::optional<std::string> port;
    std::optional<double> durationSeconds;
    std::optional<std::string> screenshot;  // window only
};
