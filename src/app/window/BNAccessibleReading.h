// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

#include "app/window/BNReadingText.h"

// A reading in numerals (the SWR) as screen readers meet it: a label named
// by the window ("SWR"), its value the number shown, its description the
// text with its note (the band), so that it is read as "SWR, 1.5, good". A
// text that is no number ("N/A") has no value; "inf" is infinite.
class BNAccessibleReading : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit BNAccessibleReading(BNReadingText* reading);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant&) override {}  // a reading is not set by the user
    QVariant maximumValue() const override { return {}; }
    QVariant minimumValue() const override { return {}; }
    QVariant minimumStepSize() const override { return 0.0; }

    // The number a reading's text shows: none for a text that is no number.
    static QVariant valueOf(const QString& text);

private:
    const BNReadingText* reading() const;
};
