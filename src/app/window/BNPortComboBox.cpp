#include "app/window/BNPortComboBox.h"

#include <QSignalBlocker>

void BNPortComboBox::showPopup() {
    if (listPorts) {
        const QString current = currentText();
        const QSignalBlocker quiet(this);
        clear();
        addItems(listPorts());
        if (const int found = findText(current); found >= 0) setCurrentIndex(found);
    }
    QComboBox::showPopup();
}
