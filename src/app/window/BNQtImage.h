// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

#include "platform/Image.h"

// A named image that carries its icon, for the window.
class BNQtImage final : public platform::Image {
public:
    BNQtImage(std::string name, QIcon icon) : Image(std::move(name)), icon_(std::move(icon)) {}
    const QIcon& icon() const { return icon_; }

    // Registers "Connected", "Disconnected" and "Scanning" from the resources.
    static void registerApplicationImages();

private:
    QIcon icon_;
};
