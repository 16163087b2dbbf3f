// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "handler/BNResponseHandler.h"
#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "platform/NotificationCenter.h"

// One meter: the link to its port, the handler of its replies and the model
// of what it shows, made in that order and joined, their notices on one
// center that the meter is given. Several meters are several of these, each
// with a center of its own.
class BNMeter {
public:
    // The link probes `firstPort` first when given (see BNSerialControl);
    // `ports` lists where scans look, the system's serial ports when none.
    // The center, the run loop and the settings outlive it.
    BNMeter(platform::NotificationCenter& center, platform::RunLoop& runLoop, platform::UserDefaults& defaults,
            std::shared_ptr<BNSerialPortEnumerator> ports, bool remembersPort, std::optional<std::string> firstPort);
    BNMeter(const BNMeter&) = delete;
    BNMeter& operator=(const BNMeter&) = delete;

    platform::NotificationCenter& notificationCenter() const { return center_; }
    const std::shared_ptr<BNDisplayModel>& displayModel() const { return model_; }
    const std::shared_ptr<BNResponseHandler>& responseHandler() const { return handler_; }
    const std::shared_ptr<BNSerialControl>& serialControl() const { return link_; }

    // Lets go of the handler, the model and then the link, which stores its
    // port as it goes. Safe to call twice.
    void close();

private:
    platform::NotificationCenter& center_;
    std::shared_ptr<BNDisplayModel> model_;
    std::shared_ptr<BNResponseHandler> handler_;
    std::shared_ptr<BNSerialControl> link_;
};
