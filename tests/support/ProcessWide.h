// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

// What a test's objects share with the code they meet: the process's
// notification center, main run loop (the test's driver) and settings.
inline BNLinkServices processLinkServices() {
    return {platform::NotificationCenter::defaultCenter(), platform::RunLoop::main(), platform::UserDefaults::standard()};
}

inline std::shared_ptr<BNDisplayModel> processModel() {
    return BNDisplayModel::create(platform::NotificationCenter::defaultCenter(), platform::RunLoop::main(),
                                  platform::UserDefaults::standard());
}
