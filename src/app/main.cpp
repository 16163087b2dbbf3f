#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <QTimer>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/BNHeadless.h"
#include "app/BNLaunchOptions.h"
#include "app/BNMeterSource.h"
#include "app/window/AppDelegate.h"
#include "app/window/BNMainWindow.h"
#include "app/window/BNQtImage.h"
#include "app/window/BNQtRunLoopDriver.h"
#include "app/window/ViewController.h"
#include "log/BNLog.h"
#include "platform/TerminationSignals.h"

namespace {

void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription("Runs a Brintle RF power and SWR meter on a serial port.");
    parser.addHelpOption();
    parser.addOption({"simulate", "Start the built-in simulated meter on a pseudo-terminal and probe it."});
    parser.addOption({"port", "Probe this port at start.", "path"});
    parser.addOption({"headless", "No window: print a JSON snapshot line on stdout at every change."});
    parser.addOption({"duration", "Quit after this many seconds, as closing the window does.", "seconds"});
    parser.addOption({"screenshot", "Save a picture of the window to this file just before quitting.", "file"});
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
    if (parser.isSet("screenshot")) options.screenshot = parser.value("screenshot").toStdString();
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

int runWindow(QApplication& application, const BNLaunchOptions& options) {
    BNQtRunLoopDriver driver;
    BNQtImage::registerApplicationImages();

    BNMeterSource source(options);
    ViewController controller(source.graphOptions());
    auto window = std::make_unique<BNMainWindow>(controller);
    source.probeFirstPort(*controller.serialControl());
    window->show();

    // Ctrl-C or a polite kill closes the window, so the port is stored.
    const int stopSignals = platform::TerminationSignals::openDescriptor();
    if (stopSignals >= 0) driver.runLoop().watchDescriptor(stopSignals, [&window](platform::DescriptorEvents) { window->close(); });
    if (options.durationSeconds) {
        QTimer::singleShot(static_cast<int>(*options.durationSeconds * 1000), window.get(), [&] {
            if (options.screenshot) window->grab().save(QString::fromStdString(*options.screenshot));
            window->close();
        });
    }
    const int result = application.exec();
    // The window lets go of the model and the link first; then the quit path
    // destroys them, and the link stores its port.
    window.reset();
    controller.quit();
    source.close();
    BNCloseLogFile();
    if (stopSignals >= 0) ::close(stopSignals);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    BNLogInstallPlatformDiagnostics();
    if (hasArgument(argc, argv, "--headless") && !hasArgument(argc, argv, "--help")) return runHeadless(argc, argv);

    QApplication application(argc, argv);  // sets the C locale from the environment too
    QApplication::setApplicationName("brintle-control");
    QApplication::setApplicationDisplayName("Brintle Control");
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(application);
    const BNLaunchOptions options = optionsFrom(parser);
    if (options.headless) return BNRunHeadless(options);
    return runWindow(application, options);
}
