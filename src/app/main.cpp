#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/BNHeadless.h"
#include "app/BNLaunchOptions.h"
#include "log/BNLog.h"

namespace {

void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription("Runs a Brintle RF power and SWR meter on a serial port.");
    parser.addHelpOption();
    parser.addOption({"simulate", "Start the built-in simulated meter on a pseudo-terminal and probe it."});
    parser.addOption({"port", "Probe this port at start.", "path"});
    parser.addOption({"headless", "No window: print a JSON snapshot line on stdout at every change."});
    parser.addOption({"duration", "Quit after this many seconds.", "seconds"});
}

[[noreturn]] void refuse(const QString& message) {
    std::fprintf(stderr, "brintle-control: %s\n", qPrintable(message));
    std::exit(2);
}

BNLaunchOptions optionsFrom(const QCommandLineParser& parser) {
    BNLaunchOptions options;
    options.headless = parser.isSet("headless");
    options.simulate = parser.isSet("simulate");
    if (parser.isSet("port")) options.port = parser.value("port").toStdString();
    if (parser.isSet("duration")) {
        bool valid = false;
        const double seconds = parser.value("duration").toDouble(&valid);
        if (!valid || seconds < 0) refuse("--duration takes a number of seconds");
        options.durationSeconds = seconds;
    }
    return options;
}

bool hasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0) return true;
    }
    return false;
}

// Without a window no application object is made: it would only cost memory.
int runHeadless(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // the user's decimal separator, as the window has it
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(arguments)) refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty()) refuse("unexpected argument " + parser.positionalArguments().first());
    return BNRunHeadless(optionsFrom(parser));
}

}  // namespace

int main(int argc, char** argv) {
    BNLogInstallPlatformDiagnostics();
    if (hasArgument(argc, argv, "--headless") && !hasArgument(argc, argv, "--help")) return runHeadless(argc, argv);

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("brintle-control");
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(application);
    const BNLaunchOptions options = optionsFrom(parser);
    if (options.headless) return BNRunHeadless(options);
    std::fputs("Brintle Control: the window is not built yet; run with --headless (scripts/run.sh does).\n", stderr);
    return 1;
}
