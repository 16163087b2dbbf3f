// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNQtImage.h"

#include "platform/ImageRegistry.h"

// Each name is used twice, as the image's name and in its resource path: "Scanning" loads
// :/icons/Scanning.svg.
void BNQtImage::registerApplicationImages() {
    for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
        platform::ImageRegistry::shared().registerImage(
            std::make_shared<BNQtImage>(name, QIcon(QString(":/icons/%1.svg").arg(name))));
    }
}
