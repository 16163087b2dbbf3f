// SPDX-License-Identifier: GPL-3.0-or-later
// brintle-control: the window, or with --headless the same application
// without one. It never links Qt: when a window is wanted it replaces itself
// with the window program, so a headless run stays small.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "app/BNBandsReport.h"
#include "app/BNCommandLine.h"
#include "app/BNHeadless.h"
#include "app/BNProfileClaim.h"
#include "app/BNTripsReport.h"
#include "app/BNWindowProgram.h"
#include "log/BNLog.h"
#include "platform/TerminationSignals.h"
#include "platform/XdgPaths.h"
#include "station/BNTripHistory.h"

int main(int argc, char** argv) {
    // A reader that goes (`| head`) or a peer that resets is an error of that
    // write, never the end of the process with no quit path.
    ::signal(SIGPIPE, SIG_IGN);
    const auto commandLine = BNReadCommandLine(argc, argv);
    if (!commandLine.options) return commandLine.exitStatus;
    if (commandLine.options->logLevel) BNSetLogLevelForThisRun(*commandLine.options->logLevel);
    if (commandLine.options->bands) {
        // Read beside a program that may be running on the profile: no lock taken.
        platform::XdgPaths::setProfile(commandLine.options->profile);
        const auto path = platform::XdgPaths::stateFolder() / BNBandStore::kFileName;
        return BNBandsReport::print(path.string(), commandLine.options->format, std::cout, std::cerr);
    }
    if (commandLine.options->trips) {
        platform::XdgPaths::setProfile(commandLine.options->profile);
        const auto path = platform::XdgPaths::stateFolder() / BNTripHistory::kFileName;
        return BNTripsReport::print(path.string(), commandLine.options->format, std::cout, std::cerr);
    }
    if (!commandLine.options->headless) {
        if (const auto reason = BNMissingDisplayReason()) {
            std::fprintf(stderr, "brintle-control: %s\n", reason->c_str());
            return 1;
        }
        return BNExecWindowProgram(argv);
    }
    std::unique_ptr<platform::ProfileLock> profileLock;
    if (const auto status = BNClaimProfile(commandLine.options->profile, profileLock)) return *status;
    const int stopSignals = platform::TerminationSignals::openDescriptor();
    BNLogInstallPlatformDiagnostics();
    const int status = BNRunHeadless(*commandLine.options, stopSignals);
    if (stopSignals >= 0) ::close(stopSignals);
    return status;
}
