// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QWidget>

#include <vector>

#include "station/BNBandStore.h"

// One band's SWR against frequency, from its 10 kHz records: each bin's
// mean as a point on a line, its lowest to highest as a bar behind it.
class BNBandChart : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(BNBandChart)

public:
    explicit BNBandChart(QWidget* parent = nullptr);

    void setBins(std::vector<BNBandStore::Bin> bins);
    std::size_t binCount() const { return bins_.size(); }

    QSize sizeHint() const override { return {480, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<BNBandStore::Bin> bins_;
};
