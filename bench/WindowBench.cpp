// SPDX-License-Identifier: GPL-3.0-or-later
// The window's figures that need it in-process, on the offscreen platform:
//   append [N]    appending 10,000 to 100,000 log lines to the log view, N a turn
//   first-reading the time from the start of main to the first forward
//                 reading on screen, with the simulated meter
// Run: build/bench/window_bench append [lines a turn] | first-reading
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/BNSimulatedPortList.h"
#include "app/window/BNMainWindow.h"
#include "app/window/BNQtImage.h"
#include "app/window/BNQtRunLoopDriver.h"
#include "app/window/ViewController.h"
#include "link/BNUdevSerialPortEnumerator.h"
#include "log/BNLogging.h"
#include "sim/SimulatedMeter.h"
#include "support/TemporaryHome.h"

namespace {

// `perTurn` lines reach the viewer in each turn of the event loop.
void appendLines(int perTurn) {
    std::printf("%d lines a turn\n", perTurn);
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(700, 300);
    edit.show();
    BNQtTextView view(&edit);
    auto logging = BNLogging::create();
    logging->setTextView(&view);
    const std::string line = "-[BNSerialControl sendCommand:]:146 - sending F to /dev/serial/by-id/usb-Brintle-if00\n";
    QElapsedTimer timer;
    timer.start();
    for (int n = 1; n <= 100'000; ++n) {
        logging->addText(line);
        if (n % perTurn == 0) QApplication::processEvents();
        if (n % 10'000 == 0) std::printf("%6d lines: %6lld ms\n", n, static_cast<long long>(timer.elapsed()));
    }
    QApplication::processEvents();
    std::printf("shown: %lld ms, %d blocks\n", static_cast<long long>(timer.elapsed()), edit.document()->blockCount());
}

void firstReading(const QElapsedTimer& sinceMain) {
    BNQtRunLoopDriver driver;
    BNQtImage::registerApplicationImages();
    sim::SimulatedMeter meter({.moving = true});
    auto ports = std::make_shared<BNSimulatedPortList>(std::make_shared<BNUdevSerialPortEnumerator>(), meter.portPath());
    ViewController controller({.ports = ports, .remembersPort = false});
    BNMainWindow window(controller);
    window.show();
    controller.serialControl()->setSerialPort(meter.portPath());
    while (window.meterPanel()->forwardMeter()->valueText() == "0.00 W" && sinceMain.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QApplication::processEvents();  // painted
    std::printf("first forward reading on screen (%s) %lld ms after main began\n",
                window.meterPanel()->forwardMeter()->valueText().toUtf8().constData(), static_cast<long long>(sinceMain.elapsed()));
    window.close();
    controller.quit();
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TemporaryHome home;
    QApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "append";
    if (mode == "append") {
        appendLines(argc > 2 ? std::atoi(argv[2]) : 10);
    }
    else firstReading(sinceMain);
    return 0;
}
