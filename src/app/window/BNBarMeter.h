// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QPainter>
#include <QStaticText>
#include <QWidget>

#include <optional>

#include "app/window/BNNumeralCache.h"

// A horizontal bar meter: the reading as a filled bar over its scale, with
// the scale's min, mid and max labels below and the reading's label beside,
// in numerals that grow with the space they have, readable across the room:
// in the normal view with the width, filling (compact, full screen) with
// the height too. Opaque: a new reading repaints the bar alone, not what
// lies behind it.
class BNBarMeter : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(BNBarMeter)

public:
    explicit BNBarMeter(QWidget* parent = nullptr);

    void setReading(float value, const QString& label);
    // The held peak: a marker on the bar and a number under the reading.
    void setPeak(std::optional<float> value, const QString& label);
    // A reading beyond the full scale: a red end cap, the reading in red.
    bool isOverRange() const;
    void setScale(float minimum, float maximum, const QString& minLabel, const QString& midLabel, const QString& maxLabel);
    float value() const { return value_; }
    float minimum() const { return minimum_; }
    float maximum() const { return maximum_; }
    QString valueText() const { return valueLabel_.text(); }
    QString peakText() const { return peak_ ? peakLabel_ : QString(); }
    QString maxText() const { return maxLabel_; }
    double fraction() const;
    // Filling: takes the height it is given, the numerals with it.
    void setFillsSpace(bool fills);
    // The font the reading is drawn in now.
    const QFont& readingFont() const { return readingFont_; }
    // Where the reading is drawn.
    QRectF valueRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where each part is drawn, in the widget's coordinates: a change
    // repaints its own part, so a full-screen meter does not refill its
    // whole width four times a second.
    struct Layout {
        double top = 0;  // filling, the lines stand in the middle of the height
        QRectF bar;
        QRectF peak;
        QRectF scale;
    };
    Layout layout() const;
    void updateReading();
    // Where the peak's number is drawn, right-aligned in its box.
    QRectF peakTextRect(const Layout& parts) const;
    // Where a text stands in `box`, aligned left, centred or right.
    static QRectF placed(const QRectF& box, Qt::Alignment alignment, const QStaticText& text);
    double fractionOf(float value) const;
    void fitReading();
    int smallestReadingPixels() const;
    int heightFor(int readingPixels) const;
    QFont peakFontFor(int readingPixels) const;

    void prepareSmallTexts();
    void drawSmallText(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QStaticText& text) const;

    float value_ = 0, minimum_ = 0, maximum_ = 0;
    bool fills_ = false;
    std::optional<float> peak_;
    // Shaped once, drawn from the cache until the text or the font changes.
    QStaticText valueLabel_, peakText_, minText_, midText_, maxText_;
    QString peakLabel_, minLabel_, midLabel_, maxLabel_;
    QFont readingFont_, smallFont_;
    // Measured when the fonts change: a layout asked for at each reading shapes no text.
    struct Lines {
        int valueWidth = 0;  // the value column, for the widest reading
        int readingHeight = 0;
        int smallHeight = 0;
        double readingAscent = 0;
    } lines_;
    BNNumeralCache numerals_;
};
