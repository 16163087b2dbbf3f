#include "app/window/BNBarMeter.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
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
    peakText_.setText(tr("peak %1").arg(label));
    peakText_.prepare(QTransform(), smallFont_);
    update();
}

bool BNBarMeter::isOverRange() const { return maximum_ > minimum_ && value_ > maximum_; }

void BNBarMeter::setReading(float value, const QString& label) {
    if (value == value_ && label == valueLabel_.text()) return;  // spare a repaint
    if (value != value_ && QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, static_cast<double>(value));
        QAccessible::updateAccessibility(&changed);
    }
    value_ = value;
    if (label != valueLabel_.text()) {
        valueLabel_.setText(label);  // shaped once, drawn from the cache until it changes
        valueLabel_.prepare(QTransform(), readingFont_);
        setToolTip(label);
    }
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
    return {QPointF(width() - size.width() - 2, 0), size};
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

void BNBarMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics reading(readingFont_);
    const QFontMetrics small(smallFont_);
    const int valueWidth = reading.horizontalAdvance(kWidestReading) + 12;
    // The bar as high as the small labels' line and a margin, beside the reading's numerals.
    const int barHeight = small.height() + 10;
    const double barTop = std::max(1.0, (reading.height() - barHeight - small.height()) / 2.0);
    const QRectF bar(1, barTop, width() - valueWidth - 2, barHeight);
    // Filling, the meter's lines stand in the middle of the height they were given.
    if (fills_) painter.translate(0, std::max(0, (height() - heightFor(readingFont_.pixelSize())) / 2));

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
    painter.setFont(readingFont_);
    painter.drawStaticText(valueRect().topLeft(), valueLabel_);
    painter.setFont(smallFont_);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    if (peak_) {
        drawSmallText(painter, QRectF(bar.right() + 8, reading.height(), valueWidth - 10, small.height()), Qt::AlignRight,
                      peakText_);
    }
    const QRectF scale(bar.left(), bar.bottom() + 3, bar.width(), small.height());
    drawSmallText(painter, scale, Qt::AlignLeft, minText_);
    drawSmallText(painter, scale, Qt::AlignHCenter, midText_);
    drawSmallText(painter, scale, Qt::AlignRight, maxText_);
}

void BNBarMeter::drawSmallText(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QStaticText& text) const {
    const double width = text.size().width();
    double x = box.left();
    if (alignment & Qt::AlignRight) x = box.right() - width;
    if (alignment & Qt::AlignHCenter) x = box.center().x() - width / 2;
    painter.drawStaticText(QPointF(x, box.top()), text);
}
