// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNAccessibleBarMeter.h"

// Answers a screen reader's questions from the live BNBarMeter and keeps no copy of the reading,
// so the value, the ends and the text are those of the moment of the call. The constructor takes a
// BNBarMeter and nothing else, which is what makes the unchecked downcast in meter() hold.
BNAccessibleBarMeter::BNAccessibleBarMeter(BNBarMeter* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

const BNBarMeter* BNAccessibleBarMeter::meter() const { return static_cast<const BNBarMeter*>(widget()); }

void* BNAccessibleBarMeter::interface_cast(QAccessible::InterfaceType type) {
    // The cast comes before the change to void*: the value interface is the second base, at
    // another address than this.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString BNAccessibleBarMeter::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) return meter()->valueText();
    return QAccessibleWidget::text(kind);
}

QVariant BNAccessibleBarMeter::currentValue() const { return static_cast<double>(meter()->value()); }

QVariant BNAccessibleBarMeter::maximumValue() const { return static_cast<double>(meter()->maximum()); }

QVariant BNAccessibleBarMeter::minimumValue() const { return static_cast<double>(meter()->minimum()); }
