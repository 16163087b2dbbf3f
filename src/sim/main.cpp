// SPDX-License-Identifier: GPL-3.0-or-later
// brintle-meter-sim: a simulated meter on a pseudo-terminal, for trying the
// application and for tests that run it as a separate process.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PollDriver.h"
#include "platform/TerminationSignals.h"
#include "sim/SimulatedMeter.h"
#include "sim/SimulatorTool.h"

namespace {

// Runs one simulated meter as a process until a termination signal stops its loop. The transcript
// and the link are set up before the terminal's path is printed, so whoever reads that line finds
// both ready. On a normal stop the link is removed and the transcript closed.
bool makeLink(const std::string& link, const std::string& target) {
    std::error_code ignored;
    // Only an old symbolic link is replaced; an ordinary file at that path stays and makes
    // symlink() fail.
    if (std::filesystem::is_symlink(link, ignored)) std::filesystem::remove(link, ignored);
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto commandLine =
        sim::readSimulatorCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), std::cout, std::cerr);
    if (!commandLine.options) return commandLine.exitStatus;
    const auto& options = commandLine.options;

    const int signals = platform::TerminationSignals::openDescriptor();
    platform::PollDriver driver;
    sim::SimulatedMeter meter(options->meter);

    std::FILE* transcript = nullptr;
    if (options->transcriptPath) {
        transcript = std::fopen(options->transcriptPath->c_str(), "a");
        if (transcript == nullptr) {
            std::perror(("brintle-meter-sim: " + *options->transcriptPath).c_str());
            return 1;
        }
        meter.setCommandListener([transcript](char command) {
            std::fprintf(transcript, "%c\n", command);
            // Flushed per command, so another process can follow the file while the simulator
            // runs.
            std::fflush(transcript);
        });
    }
    if (options->linkPath && !makeLink(*options->linkPath, meter.portPath())) {
        std::perror(("brintle-meter-sim: " + *options->linkPath).c_str());
        return 1;
    }

    std::printf("%s\n", meter.portPath().c_str());
    // Output to a pipe is buffered, and a parent waiting for the path would otherwise not see it.
    std::fflush(stdout);

    driver.runLoop().watchDescriptor(signals, [&driver](platform::DescriptorEvents) { driver.runLoop().stop(); });
    driver.run();

    if (options->linkPath) ::unlink(options->linkPath->c_str());
    if (transcript != nullptr) std::fclose(transcript);
    return 0;
}
