// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QWidget>

#include <memory>

#include "platform/RunLoop.h"
#include "station/BNStation.h"

// Forward and reverse power (left axis) and SWR (right axis) over the last
// minutes, now at the right; no line is drawn across a disconnection, and
// after one the chart keeps scrolling, leaving the gap.
// Painted with QPainter from the station's history ring, at the screen's
// resolution: redrawn when the newest sample is a pixel further on, each
// line one point per pixel column (its first, lowest, highest and last);
// paused, it keeps showing what it showed.
class BNHistoryChart : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(BNHistoryChart)

public:
    explicit BNHistoryChart(std::shared_ptr<BNStation> station, QWidget* parent = nullptr);
    ~BNHistoryChart() override;

    void setMinutes(int minutes);
    int minutes() const { return minutes_; }
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    // What the last paint drew: the samples, and the lines (runs without a gap).
    std::size_t shownSamples() const { return shown_.size(); }
    int shownLines() const { return lines_; }
    // The time at the right edge ("now"), on the run loop's clock.
    double rightEdgeSeconds() const { return end_; }
    // The plot's width in pixels, as last painted.
    double plotWidth() const { return plotWidth_; }

    QSize sizeHint() const override { return {480, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void takeSamples();
    // A new sample moves the lines by less than a pixel until this much time passed.
    bool worthRedrawing() const;

    std::shared_ptr<BNStation> station_;
    int minutes_ = 5;
    bool paused_ = false;
    std::vector<BNHistory::Sample> shown_;
    double end_ = 0.0;
    int lines_ = 0;
    double plotWidth_ = 0.0;
    // While no samples come (no meter), time still passes: the chart scrolls once a second.
    platform::DelayedCall scroll_;
};
