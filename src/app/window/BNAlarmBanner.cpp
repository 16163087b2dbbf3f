#include "app/window/BNAlarmBanner.h"

#include <QAccessible>

BNAlarmBanner::BNAlarmBanner(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setStyleSheet("background: #d23c3c; color: white; font-weight: bold; padding: 6px; border-radius: 4px;");
}

void BNAlarmBanner::setMessage(const QString& message) {
    setText(message);
    setAccessibleName(message);
}

void BNAlarmBanner::setVisible(bool visible) {
    const bool showing = visible && !isVisibleTo(parentWidget());
    QLabel::setVisible(visible);
    // Screen readers on AT-SPI speak an alert as it shows; the event is for those that take it.
    if (showing && isVisible()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}
