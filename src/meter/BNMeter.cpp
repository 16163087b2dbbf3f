// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/BNMeter.h"

// The model first: it hears the link's first notices.
BNMeter::BNMeter(platform::NotificationCenter& center, platform::RunLoop& runLoop, platform::UserDefaults& defaults,
                 std::shared_ptr<BNSerialPortEnumerator> ports, bool remembersPort,
                 std::optional<std::string> firstPort)
    : center_(center),
      model_(BNDisplayModel::create(center, runLoop, defaults)),
      handler_(std::make_shared<BNResponseHandler>(center)),
      link_(BNSerialControl::create({center, runLoop, defaults}, std::move(ports), remembersPort,
                                    std::move(firstPort))) {
    // The link is built last, so it can only be joined here. Until then the model's pushCommand()
    // finds no link and drops what it is given.
    model_->setSerialControl(link_);
    handler_->setDisplayModel(model_);
    handler_->setSerialControl(link_);
}

void BNMeter::close() {
    // Plain destruction would release the members in reverse order of declaration, the link first;
    // close() makes it last.
    handler_.reset();
    model_.reset();
    link_.reset();
}
