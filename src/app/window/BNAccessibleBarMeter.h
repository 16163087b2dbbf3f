// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

#include "app/window/BNBarMeter.h"

// A bar meter as screen readers meet it: a progress bar named by the
// window ("Forward power") whose value is the reading in watts, between
// the scale's ends; its text is the reading as shown ("96.70 W").
class BNAccessibleBarMeter : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit BNAccessibleBarMeter(BNBarMeter* meter);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant&) override {}  // a reading is not set by the user
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return 0.0; }

private:
    const BNBarMeter* meter() const;
};
