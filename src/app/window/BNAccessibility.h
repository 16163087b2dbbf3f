// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What the window's own widgets are to screen readers: the bar meters and
// the SWR are values, the alarm's banner an alert. Installed once, before
// the window is built.
class BNAccessibility {
public:
    static void install();

private:
    static QAccessibleInterface* interfaceFor(const QString& className, QObject* object);
};
