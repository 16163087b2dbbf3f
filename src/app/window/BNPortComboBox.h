// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QStringList>

#include <functional>

// A port chooser that lists the ports anew each time it opens, keeping the
// text it shows; a path the system does not list can be typed into it.
class BNPortComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<QStringList()> listPorts;

protected:
    void showPopup() override;
};
