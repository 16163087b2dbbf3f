// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNBandChart.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Plots a band's records on scales taken from the records themselves. setBins() sorts them and
// asks for a repaint; paintEvent() then works out the ends of both axes, writes their labels, and
// in one pass over the bins fills the range bars and gathers the line of means, which it strokes
// last so that it lies on top.
const QColor kSwr("#d23c3c");
constexpr double kBinHertz = 10'000.0;

}  // namespace

BNBandChart::BNBandChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(140);
    // Qt no longer clears the background, so paintEvent() must fill the whole widget before
    // anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// paintEvent() relies on this order: the first and last bins give the ends of the frequency axis,
// and the line of means runs from left to right.
void BNBandChart::setBins(std::vector<BNBandStore::Bin> bins) {
    std::sort(bins.begin(), bins.end(), [](const auto& a, const auto& b) { return a.lowHertz < b.lowHertz; });
    bins_ = std::move(bins);
    update();
}

void BNBandChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const QRectF plot = QRectF(rect()).adjusted(metrics.horizontalAdvance("00.0") + 10, 6, -10, -(metrics.height() + 6));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(plot);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    if (bins_.empty()) {
        painter.drawText(plot, Qt::AlignCenter, tr("No records for this band yet"));
        return;
    }
    const double low = static_cast<double>(bins_.front().lowHertz);
    // The upper edge of the last bin, not its start: a single bin still spans 10 kHz, and x()
    // never divides by zero.
    const double high = static_cast<double>(bins_.back().lowHertz) + kBinHertz;
    double top = 2.0;
    // The top is the highest SWR rounded up and held between 2 and 10: 1.3 gives 2, 3.2 gives 4,
    // 25 gives 10. The floor of 2 also keeps the divisor in y() from reaching zero.
    for (const auto& bin : bins_) top = std::max(top, std::ceil(bin.tally.swrHighest));
    top = std::min(top, 10.0);
    const auto x = [&](double hertz) { return plot.left() + (hertz - low) / (high - low) * plot.width(); };
    // An SWR of 1 lies on the bottom edge, and values above the top are drawn at the top. With a
    // top of 4, 2.5 stands halfway up.
    const auto y = [&](double swr) { return plot.bottom() - (std::clamp(swr, 1.0, top) - 1.0) / (top - 1.0) * plot.height(); };

    painter.drawText(QRectF(0, plot.top() - 4, plot.left() - 4, metrics.height()), Qt::AlignRight, QString::number(top, 'f', 1));
    painter.drawText(QRectF(0, plot.bottom() - metrics.height() + 4, plot.left() - 4, metrics.height()), Qt::AlignRight, "1.0");
    const auto megahertz = [](double hertz) { return QString::number(hertz / 1e6, 'f', 3) + " MHz"; };
    painter.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width(), metrics.height()), Qt::AlignLeft, megahertz(low));
    painter.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width(), metrics.height()), Qt::AlignRight, megahertz(high));

    QColor range = kSwr;
    range.setAlpha(60);
    QPainterPath means;
    for (const auto& bin : bins_) {
        const double left = x(static_cast<double>(bin.lowHertz));
        // At least 2 pixels wide, so that a bin stays visible when the band's records spread over
        // a wide span.
        const double width = std::max(2.0, x(static_cast<double>(bin.lowHertz) + kBinHertz) - left);
        // Pixels count downwards, so the highest SWR is the bar's upper edge. The added pixel
        // keeps a bar to see when lowest and highest are equal.
        painter.fillRect(QRectF(left, y(bin.tally.swrHighest), width, y(bin.tally.swrLowest) - y(bin.tally.swrHighest) + 1), range);
        const QPointF point(left + width / 2, y(bin.tally.meanSwr()));
        if (means.elementCount() == 0) means.moveTo(point);
        else means.lineTo(point);
    }
    painter.setPen(QPen(kSwr, 1.6));
    painter.drawPath(means);
}
