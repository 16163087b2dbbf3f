// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStaticText>
#include <QWidget>

// A reading in numerals as large as the widget's space allows: in a
// window's normal view the numerals follow the width (the height follows
// them); filling, they take the height they are given. The size is fitted
// to a template of the widest usual text, so numerals do not jump as the
// reading changes. Its colour is the palette's window text.
class BNReadingText : public QWidget {
public:
    explicit BNReadingText(QString widestText, QWidget* parent = nullptr);

    QString text() const { return text_.text(); }
    void setText(const QString& text);
    // A word after the numerals, smaller, in the same colour (the SWR's band).
    QString note() const { return note_.text(); }
    void setNote(const QString& note);
    // The widest note the width must hold.
    void setWidestNote(const QString& note);
    // Filling: grows in both directions and fits the numerals to the height.
    void setFillsSpace(bool fills);
    bool fillsSpace() const { return fills_; }
    // Numerals at most this share of the width (normal view).
    void setWidthShare(double share);
    void setAlignment(Qt::Alignment alignment);
    // The font the numerals are drawn in now.
    const QFont& numeralFont() const { return numeralFont_; }
    // Where the numerals and the note are drawn.
    QRectF textRect() const;
    QRectF noteRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitNumerals();
    void prepareTexts();
    void updateInk();
    int smallestPixelSize() const;

    QString widestText_;
    QString widestNote_;
    QStaticText text_;
    QStaticText note_;
    QFont numeralFont_;
    QFont noteFont_;
    double glyphsHeight_ = 0;
    double glyphsBelowLineTop_ = 0;
    bool fills_ = false;
    double widthShare_ = 0.05;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};
