#include "app/window/BNHistoryChart.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "names/BNNames.h"

namespace {

const QColor kForward("#2a7fd4");
const QColor kReverse("#d08a00");
const QColor kSwr("#d23c3c");
constexpr double kSwrTop = 5.0;

}  // namespace

BNHistoryChart::BNHistoryChart(std::shared_ptr<BNStation> station, QWidget* parent)
    : QWidget(parent), station_(std::move(station)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(120);
    station_->addDidChangeObserver(this, kBNPropertyHistory, [this] {
        if (!paused_ && isVisible()) takeSamples();
    });
    takeSamples();
}

BNHistoryChart::~BNHistoryChart() { station_->removeObserver(this); }

void BNHistoryChart::setMinutes(int minutes) {
    minutes_ = minutes;
    takeSamples();
}

void BNHistoryChart::setPaused(bool paused) {
    paused_ = paused;
    if (!paused_) takeSamples();
}

void BNHistoryChart::takeSamples() {
    end_ = station_->clockSeconds();
    shown_ = station_->history().last(minutes_ * 60.0);
    const double span = minutes_ * 60.0;
    std::erase_if(shown_, [&](const BNHistory::Sample& sample) { return sample.seconds < end_ - span; });
    const bool samplesStopped = !shown_.empty() && !shown_.back().connected;
    if (samplesStopped && !paused_) {
        scroll_ = platform::RunLoop::main().performAfterDelay(1.0, [this] {
            if (!paused_ && isVisible()) takeSamples();
        });
    } else {
        scroll_.cancel();
    }
    update();
}

// Hidden, it took no samples and stopped scrolling.
void BNHistoryChart::showEvent(QShowEvent*) {
    if (!paused_) takeSamples();
}

void BNHistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const QRectF plot = QRectF(rect()).adjusted(metrics.horizontalAdvance("000 W") + 8, 6,
                                                -(metrics.horizontalAdvance("5.0") + 10), -(metrics.height() + 6));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(plot);

    float top = 1.0f;
    for (const auto& sample : shown_) top = std::max({top, sample.forwardWatts, sample.reverseWatts});
    const double end = end_;
    const double span = minutes_ * 60.0;
    const auto x = [&](double seconds) { return plot.right() - (end - seconds) / span * plot.width(); };
    const auto yPower = [&](float watts) { return plot.bottom() - watts / top * plot.height(); };
    const auto ySwr = [&](float swr) {
        const double clamped = std::isfinite(swr) ? std::clamp<double>(swr, 1.0, kSwrTop) : kSwrTop;
        return plot.bottom() - (clamped - 1.0) / (kSwrTop - 1.0) * plot.height();
    };

    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(QRectF(0, plot.top() - 4, plot.left() - 4, metrics.height()), Qt::AlignRight,
                     QString::number(top, 'g', 3) + " W");
    painter.drawText(QRectF(0, plot.bottom() - metrics.height() + 4, plot.left() - 4, metrics.height()), Qt::AlignRight, "0");
    painter.drawText(QRectF(plot.right() + 4, plot.top() - 4, 40, metrics.height()), Qt::AlignLeft, "5.0");
    painter.drawText(QRectF(plot.right() + 4, plot.bottom() - metrics.height() + 4, 40, metrics.height()), Qt::AlignLeft, "1.0");
    painter.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width(), metrics.height()), Qt::AlignLeft,
                     tr("−%1 min").arg(minutes_));
    painter.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width(), metrics.height()), Qt::AlignRight, tr("now"));

    const auto draw = [&](const QColor& colour, auto y) {
        QPainterPath path;
        bool drawing = false;
        int runs = 0;
        for (const auto& sample : shown_) {
            if (!sample.connected) {
                drawing = false;  // a gap: no line across it
                continue;
            }
            const QPointF point(x(sample.seconds), y(sample));
            if (drawing) {
                path.lineTo(point);
            } else {
                path.moveTo(point);
                drawing = true;
                ++runs;
            }
        }
        painter.setPen(QPen(colour, 1.6));
        painter.drawPath(path);
        return runs;
    };
    painter.setClipRect(plot);
    lines_ = draw(kForward, [&](const BNHistory::Sample& s) { return yPower(s.forwardWatts); });
    draw(kReverse, [&](const BNHistory::Sample& s) { return yPower(s.reverseWatts); });
    draw(kSwr, [&](const BNHistory::Sample& s) { return ySwr(s.swr); });
}
