#include "app/window/BNBarMeter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
const QColor kAlarm("#d23c3c");
// The reading's numerals grow with the width, between these sizes of the window font.
constexpr double kSmallestScale = 1.3;
constexpr double kLargestScale = 2.0;
}

BNBarMeter::BNBarMeter(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BNBarMeter::setPeak(std::optional<float> value, const QString& label) {
    if (value == peak_ && label == peakLabel_) return;
    peak_ = value;
    peakLabel_ = label;
    update();
}

bool BNBarMeter::isOverRange() const { return maximum_ > minimum_ && value_ > maximum_; }

QFont BNBarMeter::readingFont(int width) const {
    QFont large = font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * std::clamp(width / 420.0, kSmallestScale, kLargestScale));
    return large;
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

double BNBarMeter::fraction() const { return fractionOf(value_); }

double BNBarMeter::fractionOf(float value) const {
    const double span = static_cast<double>(maximum_) - static_cast<double>(minimum_);
    if (!(span > 0) || !std::isfinite(value)) return 0.0;
    return std::clamp((static_cast<double>(value) - minimum_) / span, 0.0, 1.0);
}

// Tall enough for the numerals at their largest, and the peak under them.
QSize BNBarMeter::sizeHint() const {
    const int line = fontMetrics().height();
    return {420, QFontMetrics(readingFont(static_cast<int>(420 * kLargestScale))).height() + line + 4};
}

QSize BNBarMeter::minimumSizeHint() const { return {220, sizeHint().height()}; }

void BNBarMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const QFont large = readingFont(width());
    const int valueWidth = QFontMetrics(large).horizontalAdvance(QStringLiteral("0000.00 W")) + 12;
    const int barHeight = metrics.height() + 10;
    const QRectF bar(1, 1, width() - valueWidth - 2, barHeight);

    QPainterPath groove;
    groove.addRoundedRect(bar, 5, 5);
    painter.fillPath(groove, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawPath(groove);

    const QRectF inner = bar.adjusted(2, 2, -2, -2);
    const double filled = fraction();
    if (filled > 0) {
        QRectF level = inner;
        level.setWidth(level.width() * filled);
        QLinearGradient gradient(level.topLeft(), level.bottomLeft());
        const QColor accent = palette().color(QPalette::Highlight);
        gradient.setColorAt(0, accent.lighter(125));
        gradient.setColorAt(1, accent);
        QPainterPath path;
        path.addRoundedRect(level, 3, 3);
        painter.fillPath(path, gradient);
    }
    if (isOverRange()) painter.fillRect(QRectF(inner.right() - 6, inner.top(), 6, inner.height()), kAlarm);
    if (peak_) {
        const double x = inner.left() + inner.width() * fractionOf(*peak_);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
        painter.drawLine(QPointF(x, bar.top() + 1), QPointF(x, bar.bottom() - 1));
    }

    painter.setPen(isOverRange() ? kAlarm : palette().color(QPalette::WindowText));
    painter.setFont(large);
    const QRectF valueBox(bar.right() + 8, 0, valueWidth - 8, QFontMetrics(large).height());
    painter.drawText(valueBox, Qt::AlignVCenter | Qt::AlignRight, valueLabel_);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    if (peak_) {
        painter.drawText(QRectF(valueBox.left(), valueBox.bottom(), valueBox.width(), metrics.height()), Qt::AlignRight,
                         "peak " + peakLabel_);
    }
    const QRectF scale(bar.left(), bar.bottom() + 3, bar.width(), metrics.height());
    painter.drawText(scale, Qt::AlignLeft, minLabel_);
    painter.drawText(scale, Qt::AlignHCenter, midLabel_);
    painter.drawText(scale, Qt::AlignRight, maxLabel_);
}
