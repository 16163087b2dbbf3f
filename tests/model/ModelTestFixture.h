// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "platform/ImageRegistry.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "support/CapturedStderr.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

// A temporary home, the virtual clock, the three connection images, and a
// recorder of the model's change notices ("will key" / "did key").
class ModelTestFixture : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the temporary home, the captured log
    // and the driver are in place before the log file is closed and the images are registered.
    ModelTestFixture() {
        BNCloseLogFile();
        for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
            platform::ImageRegistry::shared().registerImage(std::make_shared<platform::Image>(name));
        }
    }
    // This body runs before the members are destroyed, so the loop and the home still exist.
    // Pending calls go first because a pending call keeps its target alive, and could hold the
    // model past the reset.
    ~ModelTestFixture() override {
        driver.runLoop().cancelAllPerformRequests();
        model.reset();
        platform::ImageRegistry::shared().clear();
        BNCloseLogFile();
    }

    // Separate from the constructor so that a test can write its settings file first. Notices are
    // recorded from here on, and the observer is keyed by the fixture's address.
    void createModel() {
        model = processModel();
        model->addObserverForAllKeys(this, [this](platform::ChangeKind kind, const std::string& key) {
            notices.push_back((kind == platform::ChangeKind::Will ? "will " : "did ") + key);
        });
    }
    std::string imageName() const { return model->connectedImage() ? model->connectedImage()->name() : "(none)"; }
    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    std::shared_ptr<BNDisplayModel> model;
    std::vector<std::string> notices;
};
