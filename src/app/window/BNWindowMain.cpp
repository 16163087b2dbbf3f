// The window front end, built as a module that brintle-control loads only
// when a window is wanted: without one, the process never maps Qt.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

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

BNLaunchOptions optionsFrom(const QCommandLineParser& parser) {
    BNLaunchOptions options;
    options.headless = parser.isSet("headless");
    options.simulate = parser.isSet("simulate");
    if (parser.isSet("port")) options.port = parser.value("port").toStdString();
    if (parser.isSet("screenshot")) options.screenshot = parser.value("screenshot").toStdString();
    if (parser.isSet("duration")) {
        bool valid = false;
        const double seconds = parser.value("duration").toDouble(&valid);
        if (!valid || seconds < 0) {
            std::fputs("brintle-control: --duration takes a number of seconds\n", stderr);
            std::exit(2);
        }
        options.durationSeconds = seconds;
    }
    return options;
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
    if (stopSignals >= 0) {
        driver.runLoop().watchDescriptor(stopSignals, [&window](platform::DescriptorEvents) { window->close(); });
    }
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

extern "C" int BNRunWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The help needs no display: it is printed before any window exists.
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            QCoreApplication application(argc, argv);
            QCoreApplication::setApplicationName("brintle-control");
            QCommandLineParser parser;
            describeOptions(parser);
            parser.process(application);  // prints the help and exits
        }
    }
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
