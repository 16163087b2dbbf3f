// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <memory>
#include <string>

#include "app/window/BNMainWindow.h"
#include "app/window/BNQtImage.h"
#include "app/window/ViewController.h"
#include "log/BNLog.h"
#include "platform/ImageRegistry.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "sim/SimulatedMeter.h"
#include "support/CapturedStderr.h"
#include "support/FixedPortList.h"
#include "support/TemporaryHome.h"

// The window on the in-process simulated meter, timed by the virtual clock;
// Qt's own events are processed by hand.
class WindowTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the meter already has a port path to put in
    // the list.
    WindowTest() {
        BNCloseLogFile();
        BNQtImage::registerApplicationImages();
        ports->ports = std::vector<std::string>{meter.portPath()};
    }
    // The order matters: the window refers to the controller and goes first, then calls still
    // waiting on the run loop are dropped before the controller they may use is gone.
    ~WindowTest() override {
        window.reset();
        driver.runLoop().cancelAllPerformRequests();
        controller.reset();
        platform::ImageRegistry::shared().clear();
        BNCloseLogFile();
    }
    // A failed ASSERT here leaves only open(), not the test that called it. Before opening again,
    // reset the window first: the assignment below destroys the old controller, which an old
    // window would still refer to.
    void open(bool connect = true) {
        controller = std::make_unique<ViewController>(BNObjectGraphOptions{.ports = ports});
        window = std::make_unique<BNMainWindow>(*controller);
        window->show();
        if (connect) {
            controller->serialControl()->setSerialPort(meter.portPath());
            settle();
            ASSERT_TRUE(controller->displayModel()->isConnected());
        }
    }
    // The run loop goes first, so that Qt then handles the events its callbacks have posted.
    void settle() {
        driver.runUntilIdle();
        QApplication::processEvents();
    }
    // What the meter received since `mark`, after the queue has drained.
    std::string sentSince(std::size_t mark) {
        settle();
        return meter.transcriptSince(mark);
    }
    // The colour comes as "#rrggbb" in lower case.
    std::string swrColour() const {
        return window->meterPanel()->swrLabel()->palette().color(QPalette::WindowText).name().toStdString();
    }
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so it is
    // emitted by hand.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    TemporaryHome home;
    CapturedStderr quiet;
    platform::VirtualClockDriver driver;
    // These defaults give an SWR of 1.7: the root of 0.5/7 is 0.27, and 1.27/0.73 is 1.7.
    sim::SimulatedMeter meter{{.forwardWatts = 7.0f, .reverseWatts = 0.5f, .version = "2.0b"}};
    std::shared_ptr<FixedPortList> ports = std::make_shared<FixedPortList>();
    std::unique_ptr<ViewController> controller;
    std::unique_ptr<BNMainWindow> window;
};
