// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimulatedMeterOptions.h"

namespace sim {

struct SimulatorToolOptions {
    SimulatedMeterOptions meter;
    std::optional<std::string> linkPath;
    std::optional<std::string> transcriptPath;
};

// What reading brintle-meter-sim's command line came to: the options to run
// with, or the exit status when it has been answered already (help,
// version: 0; a usage error: 2).
struct SimulatorCommandLine {
    std::optional<SimulatorToolOptions> options;
    int exitStatus = 0;
};

// `arguments` leave out the program's name.
SimulatorCommandLine readSimulatorCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                              std::ostream& err);

}  // namespace sim
