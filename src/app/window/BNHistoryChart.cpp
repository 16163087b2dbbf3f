// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNHistoryChart.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "names/BNNames.h"

namespace {

// Draws forward power, reverse power and SWR from a private copy of the station's history. A
// history change or a one-second timer leads to takeSamples, which fixes the samples and the right
// edge together and asks for a repaint; paintEvent then works from that copy alone, so a repaint
// while paused gives the same picture. Each paint also records the plot's width, from which
// worthRedrawing decides when the next change is worth showing.
const QColor kForward("#2a7fd4");
const QColor kReverse("#d08a00");
const QColor kSwr("#d23c3c");
// The top of the SWR axis. The labels "5.0" and "1.0" in paintEvent are plain text and have to
// change with the scale.
constexpr double kSwrTop = 5.0;

// A line through points, reduced to what a pixel column can show.
class ColumnLine {
public:
    explicit ColumnLine(QPainterPath& path) : path_(path) {}

    // Expects x in ascending order, as it compares with the current column only. Heights 5, 2, 9,
    // 4 in one column become the points 5, 2, 9, 4; a hundred more between 2 and 9 would add none.
    // These are screen heights, growing downwards, so lowest_ is the largest reading.
    void add(double x, double y) {
        const double column = std::floor(x);
        if (inRun_ && column == column_) {
            if (y < lowest_.y()) lowest_ = {x, y};
            if (y > highest_.y()) highest_ = {x, y};
            last_ = {x, y};
            return;
        }
        finish();
        column_ = column;
        first_ = lowest_ = highest_ = last_ = {x, y};
        if (!inRun_) {
            // A move starts a new run; within a run, the next column's first point is joined to
            // the last point of the column before.
            path_.moveTo(first_);
            ++runs_;
        }
        inRun_ = true;
        pending_ = true;
    }
    void breakLine() {
        finish();
        inRun_ = false;
    }
    // Draws the column in hand: its extremes in the order they came.
    void finish() {
        if (!pending_) return;
        // Cleared first, so a second finish, such as the one after a trailing gap, adds nothing.
        pending_ = false;
        path_.lineTo(first_);
        if (lowest_.x() <= highest_.x()) {
            path_.lineTo(lowest_);
            path_.lineTo(highest_);
        } else {
            path_.lineTo(highest_);
            path_.lineTo(lowest_);
        }
        path_.lineTo(last_);
    }
    int runs() const { return runs_; }

private:
    QPainterPath& path_;
    bool inRun_ = false;
    bool pending_ = false;
    double column_ = 0.0;
    QPointF first_, lowest_, highest_, last_;
    int runs_ = 0;
};

}  // namespace

BNHistoryChart::BNHistoryChart(std::shared_ptr<BNStation> station, QWidget* parent)
    : QWidget(parent), station_(std::move(station)) {
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle before
    // drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(120);
    station_->addDidChangeObserver(this, kBNPropertyHistory, [this] {
        if (!paused_ && isVisible() && worthRedrawing()) takeSamples();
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
    // The window is measured from the clock, not from the newest sample, so old samples leave on
    // the left even when none arrive. With 5 minutes and end_ at 1000, those before 700 go.
    std::erase_if(shown_, [&](const BNHistory::Sample& sample) { return sample.seconds < end_ - span; });
    const bool samplesStopped = !shown_.empty() && !shown_.back().connected;
    if (samplesStopped && !paused_) {
        // A single delayed call that takeSamples renews while the newest shown sample is a
        // disconnected one. It ends when the chart is paused or hidden, or when the last sample
        // has left the window; showEvent takes it up again.
        scroll_ = platform::RunLoop::main().performAfterDelay(1.0, [this] {
            if (!paused_ && isVisible()) takeSamples();
        });
    } else {
        scroll_.cancel();
    }
    update();
}

bool BNHistoryChart::worthRedrawing() const {
    if (shown_.empty() || plotWidth_ <= 0) return true;
    const BNHistory& history = station_->history();
    // A gap begins or ends: shown at once.
    if (history.size() == 0 || history.at(history.size() - 1).connected != shown_.back().connected) return true;
    // The time one pixel stands for: 5 minutes over 600 pixels is 300 / 600, so half a second.
    return station_->clockSeconds() - end_ >= minutes_ * 60.0 / plotWidth_;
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

    // Starting at 1 keeps the division in yPower away from zero when there are no samples or no
    // power. Forward and reverse share this top, so their heights compare directly.
    float top = 1.0f;
    for (const auto& sample : shown_) top = std::max({top, sample.forwardWatts, sample.reverseWatts});
    const double end = end_;
    const double span = minutes_ * 60.0;
    // On a 600-pixel plot of 5 minutes, a sample 60 s old lies 120 pixels left of the right edge.
    const auto x = [&](double seconds) { return plot.right() - (end - seconds) / span * plot.width(); };
    const auto yPower = [&](float watts) { return plot.bottom() - watts / top * plot.height(); };
    const auto ySwr = [&](float swr) {
        // Infinite and NaN values are drawn at the top, as clamp cannot order a NaN. An SWR of 3
        // gives (3 - 1) / 4, half the height.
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

    // One pixel column holds many samples over a long span: its first,
    // lowest, highest and last point draw the same line as all of them.
    const auto draw = [&](const QColor& colour, auto y) {
        QPainterPath path;
        ColumnLine column(path);
        for (const auto& sample : shown_) {
            if (sample.connected) {
                column.add(x(sample.seconds), y(sample));
            } else {
                column.breakLine();  // a gap: no line across it
            }
        }
        // The last column is still in hand when the samples end; without this it would be missing.
        column.finish();
        painter.setPen(QPen(colour, 1.6));
        painter.drawPath(path);
        return column.runs();
    };
    plotWidth_ = plot.width();
    painter.setClipRect(plot);
    // The run count is kept from one line, since all three break at the same disconnected samples.
    lines_ = draw(kForward, [&](const BNHistory::Sample& s) { return yPower(s.forwardWatts); });
    draw(kReverse, [&](const BNHistory::Sample& s) { return yPower(s.reverseWatts); });
    draw(kSwr, [&](const BNHistory::Sample& s) { return ySwr(s.swr); });
}
