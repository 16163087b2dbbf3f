// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNBarMeter.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
const QColor kAlarm("#d23c3c");
// The widest reading the value column must hold.
const QString kWidestReading = QStringLiteral("0000.00 W");
// Normal view: the reading's numerals are this many pixels high per pixel of width.
constexpr double kGrowth = 0.04;
// The value column takes at most this share of the width; the bar the rest.
constexpr double kValueShare = 0.45;
// The peak and scale labels grow with the reading, at this share of it.
constexpr double kSmallShare = 0.3;

QFont withPixelSize(QFont font, int pixels) {
    font.setPixelSize(std::max(1, pixels));
    return font;
}

}  // namespace

BNBarMeter::BNBarMeter(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (QStaticText* text : {&valueLabel_, &peakText_, &minText_, &midText_, &maxText_}) {
        text->setTextFormat(Qt::PlainText);
    }
    readingFont_ = font();
    readingFont_.setBold(true);
    smallFont_ = font();
    fitReading();
}

void BNBarMeter::setPeak(std::optional<float> value, const QString& label) {
    if (value == peak_ && label == peakLabel_) return;
    peak_ = value;
    peakLabel_ = label;
    const Layout parts = layout();
    update(peakTextRect(parts).toAlignedRect());  // where the old one was
    peakText_.setText(tr("peak %1").arg(label));
    peakText_.prepare(QTransform(), smallFont_);
    update(peakTextRect(parts).toAlignedRect());
    update(parts.bar.toAlignedRect());
}

// A glyph's ink may stand a little outside its advance.
void BNBarMeter::updateReading() {
    const double margin = readingFont_.pixelSize() / 8.0;
    update(valueRect().adjusted(-margin, 0, margin, 0).toAlignedRect());
}

QRectF BNBarMeter::peakTextRect(const Layout& parts) const { return placed(parts.peak, Qt::AlignRight, peakText_); }

QRectF BNBarMeter::placed(const QRectF& box, Qt::Alignment alignment, const QStaticText& text) {
    const QSizeF size = text.size();
    double x = box.left();
    if (alignment & Qt::AlignRight) x = box.right() - size.width();
    if (alignment & Qt::AlignHCenter) x = box.center().x() - size.width() / 2;
    return {QPointF(x, box.top()), size};
}

bool BNBarMeter::isOverRange() const { return maximum_ > minimum_ && value_ > maximum_; }

void BNBarMeter::setReading(float value, const QString& label) {
    if (value == value_ && label == valueLabel_.text()) return;  // spare a repaint
    if (value != value_ && QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, static_cast<double>(value));
        QAccessible::updateAccessibility(&changed);
    }
    value_ = value;
    // The bar and the reading, where it was and where it is; the scale and the peak stay.
    update(layout().bar.toAlignedRect());
    updateReading();
    if (label != valueLabel_.text()) {
        valueLabel_.setText(label);  // shaped once, drawn from the cache until it changes
        valueLabel_.prepare(QTransform(), readingFont_);
        setToolTip(label);
        updateReading();
    }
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
    minText_.setText(minLabel);
    midText_.setText(midLabel);
    maxText_.setText(maxLabel);
    prepareSmallTexts();
    update();
}

void BNBarMeter::setFillsSpace(bool fills) {
    if (fills == fills_) return;
    fills_ = fills;
    setSizePolicy(QSizePolicy::Expanding, fills ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    if (fills) {
        setMinimumHeight(heightFor(smallestReadingPixels()));
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    fitReading();
}

double BNBarMeter::fraction() const { return fractionOf(value_); }

double BNBarMeter::fractionOf(float value) const {
    const double span = static_cast<double>(maximum_) - static_cast<double>(minimum_);
    if (!(span > 0) || !std::isfinite(value)) return 0.0;
    return std::clamp((static_cast<double>(value) - minimum_) / span, 0.0, 1.0);
}

int BNBarMeter::smallestReadingPixels() const {
    return static_cast<int>(std::lround(QFontInfo(font()).pixelSize() * 1.4));
}

QFont BNBarMeter::peakFontFor(int readingPixels) const {
    return withPixelSize(font(), std::max(QFontInfo(font()).pixelSize(), static_cast<int>(readingPixels * kSmallShare)));
}

// The reading's line and the peak's line under it.
int BNBarMeter::heightFor(int readingPixels) const {
    return QFontMetrics(withPixelSize(readingFont_, readingPixels)).height() +
           QFontMetrics(peakFontFor(readingPixels)).height() + 4;
}

// The reading as large as the width allows (and, filling, the height): the
// value column never takes more than its share of the width.
void BNBarMeter::fitReading() {
    const double advancePerPixel = QFontMetricsF(withPixelSize(readingFont_, 100)).horizontalAdvance(kWidestReading) / 100.0;
    const int byWidth = static_cast<int>(width() * kValueShare / advancePerPixel);
    int pixels = std::min(byWidth, static_cast<int>(width() * kGrowth));
    if (fills_) {
        pixels = byWidth;
        while (pixels > smallestReadingPixels() && heightFor(pixels) > height()) pixels = pixels * 19 / 20;
    }
    pixels = std::max(pixels, smallestReadingPixels());
    const QFont fitted = withPixelSize(readingFont_, pixels);
    if (fitted != readingFont_ || smallFont_ != peakFontFor(pixels)) {
        readingFont_ = fitted;
        smallFont_ = peakFontFor(pixels);
        valueLabel_.setText(valueLabel_.text());  // shaped again at the new size, once
        valueLabel_.prepare(QTransform(), readingFont_);
        prepareSmallTexts();
        const QFontMetrics reading(readingFont_);
        lines_ = {reading.horizontalAdvance(kWidestReading) + 12, reading.height(), QFontMetrics(smallFont_).height(),
                  QFontMetricsF(readingFont_).ascent()};
        update();
    }
    if (!fills_) setFixedHeight(heightFor(pixels));
}

// Their sizes place them, so they are laid out in the font they are drawn in.
void BNBarMeter::prepareSmallTexts() {
    for (QStaticText* text : {&peakText_, &minText_, &midText_, &maxText_}) text->prepare(QTransform(), smallFont_);
}

// At the right, laid out in the reading's font: its size is read before it is drawn, to place it.
QRectF BNBarMeter::valueRect() const {
    const QSizeF size = valueLabel_.size();
    return {QPointF(width() - size.width() - 2, layout().top), size};
}

void BNBarMeter::resizeEvent(QResizeEvent*) { fitReading(); }

void BNBarMeter::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        readingFont_ = font();
        readingFont_.setBold(true);
        smallFont_ = font();
        fitReading();
    }
    QWidget::changeEvent(event);
}

// Filling, it asks for room for numerals readable across the room; the layout may give more or less.
QSize BNBarMeter::sizeHint() const {
    return fills_ ? QSize(520, heightFor(smallestReadingPixels() * 2)) : QSize(420, heightFor(smallestReadingPixels()));
}

QSize BNBarMeter::minimumSizeHint() const { return {220, heightFor(smallestReadingPixels())}; }

BNBarMeter::Layout BNBarMeter::layout() const {
    // The bar as high as the small labels' line and a margin, beside the reading's numerals.
    const int barHeight = lines_.smallHeight + 10;
    // Filling, the meter's lines stand in the middle of the height they were given.
    const int linesHeight = lines_.readingHeight + lines_.smallHeight + 4;
    const double top = fills_ ? std::max(0, (height() - linesHeight) / 2) : 0;
    const double barTop = top + std::max(1.0, (lines_.readingHeight - barHeight - lines_.smallHeight) / 2.0);
    Layout parts;
    parts.top = top;
    parts.bar = QRectF(1, barTop, width() - lines_.valueWidth - 2, barHeight);
    parts.peak = QRectF(parts.bar.right() + 8, top + lines_.readingHeight, lines_.valueWidth - 10, lines_.smallHeight);
    parts.scale = QRectF(parts.bar.left(), parts.bar.bottom() + 3, parts.bar.width(), lines_.smallHeight);
    return parts;
}

void BNBarMeter::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout parts = layout();
    const QRectF& bar = parts.bar;

    // The groove's edge as a fill under its inside: filling is cheaper than stroking.
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Mid));
    painter.drawRoundedRect(bar.adjusted(-0.5, -0.5, 0.5, 0.5), 5.5, 5.5);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);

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
    painter.setFont(readingFont_);
    if (BNNumeralCache::worthCaching(readingFont_)) {
        numerals_.draw(painter, valueRect().topLeft() + QPointF(0, lines_.readingAscent), valueLabel_.text());
    } else {
        painter.drawStaticText(valueRect().topLeft(), valueLabel_);
    }
    painter.setFont(smallFont_);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    if (peak_) painter.drawStaticText(peakTextRect(parts).topLeft(), peakText_);
    drawSmallText(painter, parts.scale, Qt::AlignLeft, minText_);
    drawSmallText(painter, parts.scale, Qt::AlignHCenter, midText_);
    drawSmallText(painter, parts.scale, Qt::AlignRight, maxText_);
}

void BNBarMeter::drawSmallText(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QStaticText& text) const {
    painter.drawStaticText(placed(box, alignment, text).topLeft(), text);
}
