// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QString>

// Large numerals drawn from pictures of their characters. Qt's raster
// engine keeps glyphs in its cache only up to 64 pixels and fills larger
// ones from their outlines at every paint; a full-screen reading changes
// four times a second, so its few characters are rendered once per font
// and colour and copied after that. Each picture holds only the
// character's ink.
class BNNumeralCache {
public:
    // Below this size Qt's own glyph cache does better.
    static bool worthCaching(const QFont& font);

    // Draws `text` on the baseline at `origin`, in the painter's font and
    // pen colour, each character at its advance.
    void draw(QPainter& painter, const QPointF& origin, const QString& text);
    // The pictures held now (for tests).
    qsizetype size() const { return pictures_.size(); }

private:
    struct Picture {
        QImage image;
        QPointF offset;  // the picture's top-left from the character's origin
    };
    const Picture& pictureOf(QChar character);

    QFont font_;
    QColor colour_;
    qreal ratio_ = 0;
    QHash<QChar, Picture> pictures_;
};
