// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/BNSystemConsole.h"

#include <fstream>
#include <sstream>

// Picks the console devices out of a kernel command line and returns them as a set, so a console
// named twice appears once; the system version passes in /proc/cmdline.
std::set<std::string> BNConsoleDevices(const std::string& kernelCommandLine) {
    std::set<std::string> devices;
    std::istringstream words(kernelCommandLine);
    for (std::string word; words >> word;) {
        if (!word.starts_with("console=")) continue;
        // With no comma, find gives npos and the length stays huge, so substr takes the rest.
        const std::string name = word.substr(8, word.find(',', 8) - 8);
        if (!name.empty()) devices.insert("/dev/" + name);
    }
    return devices;
}

std::set<std::string> BNSystemConsoleDevices() {
    std::ifstream in("/proc/cmdline");
    std::string line;
    std::getline(in, line);
    return BNConsoleDevices(line);
}
