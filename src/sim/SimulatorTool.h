#pragma once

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

// Reads brintle-meter-sim's command line. None, with `error` set, when it is
// wrong; `error` empty and none for --help.
std::optional<SimulatorToolOptions> parseSimulatorArguments(const std::vector<std::string>& arguments,
                                                            std::string& error);

extern const char* const kSimulatorUsage;

}  // namespace sim
