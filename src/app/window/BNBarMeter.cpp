#include "app/window/BNBarMeter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

BNBarMeter::BNBarMeter(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BNBarMeter::setReading(float value, const QString& label) {
    if (value == value_ && label == valueLabel_) return;  // spare a repaint
    value_ = value;
    valueLabel_ = label;
    setToolTip(label);
    update();
}

void BNBarMeter::setScale(float minimum, float maximum, const QString& minLabel, const QString& midLabel,
                          const QString& maxLabel) {
    if (minimum == minimum_ && maximum == maximum_ && minLabel == minLabel_ && midLabel == midLabel_ &&
        maxLabel == maxLabel_) {
        return;
    }
    minimum_ = minimum;
    maximum_ = maximum;
    minLabel_ = minLabel;
    midLabel_ = midLabel;
    maxLabel_ = maxLabel;
    update();
}

double BNBarMeter::fraction() const {
    const double span = static_cast<double>(maximum_) - static_cast<double>(minimum_);
    if (!(span > 0) || !std::isfinite(value_)) return 0.0;
    return std::clamp((static_cast<double>(value_) - minimum_) / span, 0.0, 1.0);
}

QSize BNBarMeter::sizeHint() const { return {420, fontMetrics().height() * 3 + 14}; }

QSize BNBarMeter::minimumSizeHint() const { return {220, sizeHint().height()}; }

void BNBarMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const int valueWidth = metrics.horizontalAdvance(QStringLiteral("0000.00 W")) + 12;
    const int barHeight = metrics.height() + 10;
    const QRectF bar(1, 1, width() - valueWidth - 2, barHeight);

    QPainterPath groove;
    groove.addRoundedRect(bar, 5, 5);
    painter.fillPath(groove, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawPath(groove);

    const double filled = fraction();
    if (filled > 0) {
        QRectF level = bar.adjusted(2, 2, -2, -2);
        level.setWidth(level.width() * filled);
        QLinearGradient gradient(level.topLeft(), level.bottomLeft());
        const QColor accent = palette().color(QPalette::Highlight);
        gradient.setColorAt(0, accent.lighter(125));
        gradient.setColorAt(1, accent);
        QPainterPath path;
        path.addRoundedRect(level, 3, 3);
        painter.fillPath(path, gradient);
    }

    painter.setPen(palette().color(QPalette::WindowText));
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRectF(bar.right() + 8, bar.top(), valueWidth - 8, bar.height()), Qt::AlignVCenter | Qt::AlignRight,
                     valueLabel_);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRectF scale(bar.left(), bar.bottom() + 3, bar.width(), metrics.height());
    painter.drawText(scale, Qt::AlignLeft, minLabel_);
    painter.drawText(scale, Qt::AlignHCenter, midLabel_);
    painter.drawText(scale, Qt::AlignRight, maxLabel_);
}
