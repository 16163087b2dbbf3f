#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "app/BNHeadless.h"
#include "app/BNLaunchOptions.h"
#include "log/BNLog.h"

namespace {

BNLaunchOptions parseCommandLine(const QCoreApplication& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Runs a Brintle RF power and SWR meter on a serial port.");
    parser.addHelpOption();
    parser.addOption({"simulate", "Start the built-in simulated meter on a pseudo-terminal and probe it."});
    parser.addOption({"port", "Probe this port at start.", "path"});
    parser.addOption({"headless", "No window: print a JSON snapshot line on stdout at every change."});
    parser.addOption({"duration", "Quit after this many seconds.", "seconds"});
    parser.process(application);

    BNLaunchOptions options;
    options.headless = parser.isSet("headless");
    options.simulate = parser.isSet("simulate");
    if (parser.isSet("port")) options.port = parser.value("port").toStdString();
    if (parser.isSet("duration")) {
        bool valid = false;
        const double seconds = parser.value("duration").toDouble(&valid);
        if (!valid || seconds < 0) {
            std::fprintf(stderr, "brintle-control: --duration takes a number of seconds\n");
            std::exit(2);
        }
        options.durationSeconds = seconds;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    BNLogInstallPlatformDiagnostics();
    // Sets the C locale from the environment too, as the window will.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("brintle-control");
    const BNLaunchOptions options = parseCommandLine(application);
    if (options.headless) return BNRunHeadless(options);
    std::fputs("Brintle Control: the window is not built yet; run with --headless (scripts/run.sh does).\n", stderr);
    return 1;
}
