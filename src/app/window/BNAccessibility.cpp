// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "app/window/BNAccessibleBarMeter.h"
#include "app/window/BNAccessibleReading.h"
#include "app/window/BNAlarmBanner.h"

void BNAccessibility::install() {
    static const bool installed = [] {
        QAccessible::installFactory(&BNAccessibility::interfaceFor);
        return true;
    }();
    (void)installed;
}

// Our widgets declare no meta-object of their own, so the class name is Qt's: they are told apart by type.
QAccessibleInterface* BNAccessibility::interfaceFor(const QString&, QObject* object) {
    if (auto* meter = dynamic_cast<BNBarMeter*>(object)) return new BNAccessibleBarMeter(meter);
    if (auto* reading = dynamic_cast<BNReadingText*>(object)) return new BNAccessibleReading(reading);
    if (auto* banner = dynamic_cast<BNAlarmBanner*>(object)) return new QAccessibleWidget(banner, QAccessible::AlertMessage);
    return nullptr;
}
