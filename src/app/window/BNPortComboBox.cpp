// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNPortComboBox.h"

#include <QSignalBlocker>

void BNPortComboBox::showPopup() {
    if (listPorts) {
        const QString current = currentText();
        const QSignalBlocker quiet(this);
        clear();
        addItems(listPorts());
        // What the box showed, listed or typed, stays in it.
        if (const int found = findText(current); found >= 0) {
            setCurrentIndex(found);
        } else if (isEditable()) {
            setEditText(current);
        }
    }
    QComboBox::showPopup();
}
