// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDoubleSpinBox>

#include <functional>

// A number box that keeps to its range, and says so when what was typed is
// not a number in it: `refused` hears the text, and the box goes back to
// the value it had.
class BNBoundedSpinBox : public QDoubleSpinBox {
public:
    explicit BNBoundedSpinBox(QWidget* parent = nullptr);
    std::function<void(const QString& typed)> refused;

protected:
    void fixup(QString& input) const override;
};
