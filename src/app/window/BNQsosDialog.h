// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QTableWidget>

#include "station/BNQsoLog.h"

// View > QSOs: the last QSOs WSJT-X logged, newest first, with the power
// measured while each was made (average, peak, highest SWR) beside the
// power typed. A new QSO shows as it is logged. Without WSJT-X, one line
// says where QSOs come from.
class BNQsosDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(BNQsosDialog)

public:
    // `log` may be none; it is let go when the application quits.
    explicit BNQsosDialog(BNQsoLog* log, QWidget* parent = nullptr);
    ~BNQsosDialog() override;

    QTableWidget* table() const { return table_; }
    QLabel* noteLabel() const { return note_; }
    void refresh();

private:
    void letGo();

    BNQsoLog* log_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* note_ = nullptr;
};
