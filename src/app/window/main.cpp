// SPDX-License-Identifier: GPL-3.0-or-later
// brintle-window: the window front end. brintle-control replaces itself with
// this program when a window is wanted, passing its own command line, so
// that a headless run never maps Qt.
#include <QApplication>
#include <QIcon>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/BNCommandLine.h"
#include "app/BNHeadless.h"
#include "app/BNMeterSource.h"
#include "app/BNProfileClaim.h"
#include "app/window/AppDelegate.h"
#include "app/window/BNMainWindow.h"
#include "app/window/BNPlatformPlugins.h"
#include "app/window/BNQtImage.h"
#include "app/window/BNQtRunLoopDriver.h"
#include "app/window/BNTranslations.h"
#include "app/window/BNXServerRefusal.h"
#include "app/window/ViewController.h"
#include "log/BNLog.h"
#include "platform/TerminationSignals.h"

namespace {

int runWindow(QApplication& application, const BNLaunchOptions& options, int stopSignals) {
    BNQtRunLoopDriver driver;
    BNQtImage::registerApplicationImages();

    BNMeterSource source(options);
    if (!source.problem().empty()) {
        std::fprintf(stderr, "brintle-control: %s\n", source.problem().c_str());
        return source.problemExitStatus();
    }
    ViewController controller(source.graphOptions());
    auto window = std::make_unique<BNMainWindow>(controller);
    if (options.screenshot) window->setScreenshotPath(QString::fromStdString(*options.screenshot));
    if (const auto simulated = source.simulatedPort()) window->connectionBar()->setSimulatedPort(QString::fromStdString(*simulated));
    window->show();
    // As headless does; the window hears of it and shows it in its status bar.
    if (options.recordPath) controller.station()->startRecording(*options.recordPath);

    // Ctrl-C, a polite kill or a closed terminal closes the window, so the port is stored.
    auto& loop = driver.runLoop();
    if (stopSignals >= 0) loop.watchDescriptor(stopSignals, [&window](platform::DescriptorEvents) { window->close(); });
    platform::DelayedCall quit, scan;
    // Nothing named and nothing remembered: look everywhere, as headless does.
    if (controller.serialControl()->serialControlState() != BNSerialControlStateScanning) {
        scan = loop.performAfterDelay(0.0, [&controller] { controller.serialControl()->scanAllSerialPorts(nullptr); });
    }
    if (options.durationSeconds) {
        quit = loop.performAfterDelay(*options.durationSeconds, [&] { window->close(); });
    }
    const int result = application.exec();
    // The window lets go of the model and the link first; then the quit path
    // destroys them, and the link stores its port.
    window.reset();
    controller.quit();
    source.close();
    loop.removeAllWatches();
    BNCloseLogFile();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // A peer gone is an error of that write, never the end of the process.
    ::signal(SIGPIPE, SIG_IGN);
    // Before Qt starts any thread, or the signals would end the process unhandled.
    const int stopSignals = platform::TerminationSignals::openDescriptor();
    BNLogInstallPlatformDiagnostics();
    const auto commandLine = BNReadCommandLine(argc, argv);
    if (!commandLine.options) return commandLine.exitStatus;
    if (commandLine.options->logLevel) BNSetLogLevelForThisRun(*commandLine.options->logLevel);
    std::unique_ptr<platform::ProfileLock> profileLock;
    if (const auto status = BNClaimProfile(commandLine.options->profile, profileLock)) return *status;
    if (commandLine.options->headless) return BNRunHeadless(*commandLine.options, stopSignals);

    if (BNPlatformPlugins::onlyWayland()) {
        // Qt would abort: say what is missing.
        if (const auto missing = BNPlatformPlugins::missingWayland(BNPlatformPlugins::folders())) {
            std::fprintf(stderr, "brintle-control: %s\n", missing->c_str());
            return 1;
        }
    }
    if (const auto refused = BNXServerRefusal::reason()) {
        std::fprintf(stderr, "brintle-control: %s\n", refused->c_str());
        return 1;
    }
    QApplication application(argc, argv);  // sets the C locale from the environment too
    QApplication::setApplicationName("brintle-control");
    QApplication::setApplicationDisplayName("Brintle Control");
    // The desktop entry's name, so the taskbar matches the window with its entry and icon.
    QGuiApplication::setDesktopFileName(BRINTLE_APP_ID);
    QApplication::setWindowIcon(QIcon::fromTheme(BRINTLE_APP_ID, QIcon(":/icons/" BRINTLE_APP_ID ".svg")));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    const BNTranslations translations;  // by LANGUAGE, LC_ALL, LC_MESSAGES and LANG
    const int result = runWindow(application, *commandLine.options, stopSignals);
    if (stopSignals >= 0) ::close(stopSignals);
    return result;
}
