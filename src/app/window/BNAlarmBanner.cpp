// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNAlarmBanner.h"

#include <QAccessible>

// Draws the banner through one style sheet, built again by restyle() when the kind or the text
// size really changes, and raises an accessibility alert as the banner goes from hidden to shown.
BNAlarmBanner::BNAlarmBanner(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    restyle();
}

void BNAlarmBanner::setKind(Kind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    restyle();
}

void BNAlarmBanner::setTextPoints(double points) {
    if (points == textPoints_) return;
    textPoints_ = points;
    restyle();
}

void BNAlarmBanner::restyle() {
    const QString size = textPoints_ > 0 ? QString("font-size: %1pt;").arg(textPoints_) : QString();
    // 24 pt text gets a frame of 8 px, 20 pt still 4 px. A size of 0 sets no font size, so the
    // label keeps its own.
    const int frame = textPoints_ > 20 ? 8 : 4;
    if (kind_ == Kind::trip) {
        setStyleSheet(QString("background: black; color: white; font-weight: bold; padding: 6px; border-radius: 4px;"
                              "border: %1px dashed #ff3030; %2").arg(frame).arg(size));
    } else {
        setStyleSheet(QString("background: #f0b000; color: black; font-weight: bold; padding: 6px; border-radius: 4px;"
                              "border: %1px solid #f0b000; %2").arg(frame).arg(size));
    }
}

void BNAlarmBanner::setMessage(const QString& message) {
    setText(message);
    setAccessibleName(message);
}

void BNAlarmBanner::setVisible(bool visible) {
    // Asked before the base call changes the answer. A second setVisible(true) finds the banner
    // already shown and raises no second alert; isVisible() below also wants the window itself on
    // screen.
    const bool showing = visible && !isVisibleTo(parentWidget());
    QLabel::setVisible(visible);
    // Screen readers on AT-SPI speak an alert as it shows; the event is for those that take it.
    if (showing && isVisible()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}
