// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNBoundedSpinBox.h"

BNBoundedSpinBox::BNBoundedSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(false);  // one change when the typing is done, not one per digit
}

void BNBoundedSpinBox::fixup(QString& input) const {
    if (refused) refused(input);
    QDoubleSpinBox::fixup(input);
}
