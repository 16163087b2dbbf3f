// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNReadingText.h"

#include <QAccessible>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/window/BNAccessibleReading.h"

namespace {

// Numerals in the normal view: this many pixels high per pixel of width.
constexpr double kDefaultGrowth = 0.05;
// What a fitted line must hold: digits, the decimal point, and the texts for no reading.
const QString kTallestGlyphs = QStringLiteral("0123456789./NAinf");
// The note's size beside the numerals'.
constexpr double kNoteShare = 0.4;

QFont withPixelSize(QFont font, int pixels) {
    font.setPixelSize(std::max(1, pixels));
    return font;
}

}  // namespace

BNReadingText::BNReadingText(QString widestText, QWidget* parent)
    : QWidget(parent), widestText_(std::move(widestText)), widthShare_(kDefaultGrowth) {
    numeralFont_ = font();
    numeralFont_.setBold(true);
    text_.setTextFormat(Qt::PlainText);
    text_.setPerformanceHint(QStaticText::AggressiveCaching);
    note_.setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Opaque: a new reading repaints the numerals alone, not the frame behind them.
    setAttribute(Qt::WA_OpaquePaintEvent);
    fitNumerals();
}

void BNReadingText::setText(const QString& text) {
    if (text == text_.text()) return;  // spare the shaping and the repaint
    const bool wider = text.size() > widestText_.size() || text_.text().size() > widestText_.size();
    updateInk();  // where the old text was
    text_.setText(text);
    prepareTexts();
    if (wider) fitNumerals();
    updateInk();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, BNAccessibleReading::valueOf(text));
        QAccessible::updateAccessibility(&changed);
        QAccessibleEvent described(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    }
}

void BNReadingText::setNote(const QString& note) {
    if (note == note_.text()) return;
    updateInk();
    note_.setText(note);
    prepareTexts();
    updateInk();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void BNReadingText::setWidestNote(const QString& note) {
    widestNote_ = note;
    fitNumerals();
}

void BNReadingText::setFillsSpace(bool fills) {
    if (fills == fills_) return;
    fills_ = fills;
    if (fills_) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    fitNumerals();
}

void BNReadingText::setWidthShare(double share) {
    widthShare_ = share;
    fitNumerals();
}

void BNReadingText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

int BNReadingText::smallestPixelSize() const {
    QFont base = font();
    base.setBold(true);
    return static_cast<int>(std::lround(QFontInfo(base).pixelSize() * 2.0));
}

// The numerals as large as the width (and, filling, the height) allows; the
// widest of the template and the text shown must fit the width.
void BNReadingText::fitNumerals() {
    const QFont reference = withPixelSize(numeralFont_, 100);
    const QFontMetricsF metrics(reference);
    const QString widest = text_.text().size() > widestText_.size() ? text_.text() : widestText_;
    const double noteAdvance =
        widestNote_.isEmpty() ? 0.0 : QFontMetricsF(withPixelSize(numeralFont_, static_cast<int>(100 * kNoteShare))).horizontalAdvance(" " + widestNote_);
    const double advancePerPixel = (metrics.horizontalAdvance(widest) + noteAdvance) / 100.0;
    const double heightPerPixel = metrics.tightBoundingRect(kTallestGlyphs).height() / 100.0 * 1.12;
    const double byWidth = width() / advancePerPixel;
    double pixels = fills_ ? std::min(height() / heightPerPixel, byWidth) : std::min(width() * widthShare_, byWidth);
    pixels = std::max<double>(pixels, smallestPixelSize());
    const QFont fitted = withPixelSize(numeralFont_, static_cast<int>(pixels));
    if (fitted != numeralFont_ || glyphsHeight_ == 0) {
        numeralFont_ = fitted;
        noteFont_ = withPixelSize(numeralFont_, static_cast<int>(pixels * kNoteShare));
        note_.setText(note_.text());
        const QFontMetricsF fittedMetrics(numeralFont_);
        const QRectF glyphs = fittedMetrics.tightBoundingRect(kTallestGlyphs);
        glyphsHeight_ = glyphs.height();
        glyphsBelowLineTop_ = fittedMetrics.ascent() + glyphs.top();
        text_.setText(text_.text());  // shaped again at the new size, once
        prepareTexts();
        update();
    }
    if (!fills_) setFixedHeight(static_cast<int>(std::ceil(pixels * heightPerPixel)));
}

QSize BNReadingText::sizeHint() const {
    const QFont smallest = withPixelSize(numeralFont_, smallestPixelSize());
    // Filling, it asks for room for numerals readable across the room; the layout may give more or less.
    return {QFontMetrics(smallest).horizontalAdvance(widestText_) + 4,
            fills_ ? QFontMetrics(withPixelSize(numeralFont_, smallestPixelSize() * 2)).height() : height()};
}

QSize BNReadingText::minimumSizeHint() const {
    const QFont smallest = withPixelSize(numeralFont_, smallestPixelSize());
    return {QFontMetrics(smallest).horizontalAdvance(widestText_) + 4, QFontMetrics(smallest).height()};
}

void BNReadingText::resizeEvent(QResizeEvent*) { fitNumerals(); }

void BNReadingText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        numeralFont_ = font();
        numeralFont_.setBold(true);
        fitNumerals();
    }
    QWidget::changeEvent(event);
}

// Laid out in the fonts they are drawn in: a text's size is read before it is drawn, to place it.
void BNReadingText::prepareTexts() {
    text_.prepare(QTransform(), numeralFont_);
    note_.prepare(QTransform(), noteFont_);
}

QRectF BNReadingText::textRect() const {
    // The digits' own box, not the font's line, is centred: the numerals take the height.
    const QSizeF size = text_.size();
    double x = 0;
    if (alignment_ & Qt::AlignRight) x = width() - size.width();
    if (alignment_ & Qt::AlignHCenter) x = (width() - size.width()) / 2;
    // drawStaticText places the line's top; the digits' top lies glyphsBelowLineTop_ below it.
    const double y = (height() - glyphsHeight_) / 2 - glyphsBelowLineTop_;
    return {QPointF(x, y), size};
}

QRectF BNReadingText::noteRect() const {
    const QRectF numerals = textRect();
    // On the numerals' baseline.
    const double baseline = numerals.top() + QFontMetricsF(numeralFont_).ascent();
    return {QPointF(numerals.right() + noteFont_.pixelSize() * 0.3, baseline - QFontMetricsF(noteFont_).ascent()),
            note_.size()};
}

// The numerals and the note, and a margin for ink outside their advance: a
// full-screen reading does not refill the whole screen at each change.
void BNReadingText::updateInk() {
    const double margin = numeralFont_.pixelSize() / 8.0;
    update(textRect().united(noteRect()).adjusted(-margin, -margin, margin, margin).toAlignedRect());
}

void BNReadingText::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setFont(numeralFont_);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawStaticText(textRect().topLeft(), text_);
    if (!note_.text().isEmpty()) {
        painter.setFont(noteFont_);
        painter.drawStaticText(noteRect().topLeft(), note_);
    }
}
