// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QTableWidget>

#include <memory>

#include "app/window/BNBandChart.h"
#include "station/BNStation.h"

// View > Bands: each band's SWR from the band records (last, lowest,
// median, highest, the highest forward power and when it was last seen),
// and for the chosen band its SWR against frequency. Read when opened and
// on Refresh; a file that cannot be read is said in one line.
class BNBandsDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(BNBandsDialog)

public:
    BNBandsDialog(std::shared_ptr<BNStation> station, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    BNBandChart* chart() const { return chart_; }
    QLabel* problemLabel() const { return problem_; }
    void refresh();

private:
    void showBand(int row);
    void fitTheColumns();
    static QString shownName(const std::string& band);

    std::shared_ptr<BNStation> station_;
    QTableWidget* table_ = nullptr;
    BNBandChart* chart_ = nullptr;
    QLabel* problem_ = nullptr;
};
