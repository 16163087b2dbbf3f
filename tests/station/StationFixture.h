// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "names/BNNames.h"
#include "platform/Image.h"
#include "platform/ImageRegistry.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "station/BNStation.h"
#include "support/CapturedStderr.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

// The station on a display model fed by hand, on the virtual clock, with the
// meter connected at a 140 W full scale.
class StationFixture : public ::testing::Test {
protected:
    StationFixture() {
        BNCloseLogFile();
        for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
            platform::ImageRegistry::shared().registerImage(std::make_shared<platform::Image>(name));
        }
        platform::NotificationCenter::defaultCenter().post(kBNSerialControlConnectedNotification);
        model->setForwardMaxValue(140.0f);
    }
    ~StationFixture() override {
        driver.runLoop().cancelAllPerformRequests();
        station.reset();
        model.reset();
        platform::ImageRegistry::shared().clear();
        BNCloseLogFile();
    }
    // One poll cycle, forward then reverse, then the poll interval.
    void cycle(float forward, float reverse, double interval = 0.25) {
        model->setForwardValue(forward);
        model->setReverseValue(reverse);
        driver.advance(interval);
    }

    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    std::shared_ptr<BNDisplayModel> model = processModel();
    std::shared_ptr<BNStation> station =
        std::make_shared<BNStation>(model, driver.runLoop(), platform::UserDefaults::standard());
};
