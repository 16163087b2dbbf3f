// brintle-control: the window, or with --headless the same application
// without one. It never links Qt: when a window is wanted it replaces itself
// with the window program, so a headless run stays small.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/BNCommandLine.h"
#include "app/BNHeadless.h"
#include "app/BNProfileClaim.h"
#include "app/BNWindowProgram.h"
#include "log/BNLog.h"
#include "platform/TerminationSignals.h"

int main(int argc, char** argv) {
    const auto commandLine = BNReadCommandLine(argc, argv);
    if (!commandLine.options) return commandLine.exitStatus;
    if (commandLine.options->logLevel) BNSetLogLevelForThisRun(*commandLine.options->logLevel);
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
