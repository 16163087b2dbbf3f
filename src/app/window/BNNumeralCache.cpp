// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNNumeralCache.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace {
// Qt's raster engine caches glyphs up to this size.
constexpr int kLargestCachedByQt = 64;
// Room around the ink for antialiasing.
constexpr int kMargin = 2;
// Qt's raster engine hands the rows of a taller image to its thread pool;
// for a character, waking the threads costs more than it saves.
constexpr int kRowsPerCopy = 48;
}  // namespace

bool BNNumeralCache::worthCaching(const QFont& font) { return QFontInfo(font).pixelSize() > kLargestCachedByQt; }

void BNNumeralCache::draw(QPainter& painter, const QPointF& origin, const QString& text) {
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (painter.font() != font_ || painter.pen().color() != colour_ || ratio != ratio_) {
        pictures_.clear();  // one font and colour at a time: a reading's size and colour change seldom
        font_ = painter.font();
        colour_ = painter.pen().color();
        ratio_ = ratio;
    }
    const QFontMetricsF metrics(font_);
    double x = origin.x();
    for (const QChar character : text) {
        const Picture& picture = pictureOf(character);
        if (!picture.image.isNull()) {
            // On whole device pixels: a copy, not a resampling.
            const QPointF at(std::round((x + picture.offset.x()) * ratio_) / ratio_,
                             std::round((origin.y() + picture.offset.y()) * ratio_) / ratio_);
            const int height = picture.image.height();
            for (int row = 0; row < height; row += kRowsPerCopy) {
                const QRectF rows(0, row, picture.image.width(), std::min(kRowsPerCopy, height - row));
                painter.drawImage(QPointF(at.x(), at.y() + row / ratio_), picture.image, rows);
            }
        }
        x += metrics.horizontalAdvance(character);
    }
}

const BNNumeralCache::Picture& BNNumeralCache::pictureOf(QChar character) {
    const auto found = pictures_.constFind(character);
    if (found != pictures_.constEnd()) return *found;
    Picture picture;
    const QRectF ink = QFontMetricsF(font_).boundingRect(character);
    if (!ink.isEmpty()) {
        picture.offset = QPointF(std::floor(ink.left()) - kMargin, std::floor(ink.top()) - kMargin);
        const QSize size(static_cast<int>(std::ceil((ink.right() - picture.offset.x() + kMargin) * ratio_)),
                         static_cast<int>(std::ceil((ink.bottom() - picture.offset.y() + kMargin) * ratio_)));
        picture.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        picture.image.setDevicePixelRatio(ratio_);
        picture.image.fill(Qt::transparent);
        QPainter drawing(&picture.image);
        drawing.setFont(font_);
        drawing.setPen(colour_);
        drawing.drawText(-picture.offset, QString(character));
    }
    return *pictures_.insert(character, picture);
}
