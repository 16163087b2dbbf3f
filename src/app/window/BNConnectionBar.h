// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "app/window/BNPortComboBox.h"
#include "link/BNReconnection.h"
#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"

// The connection picture, the state in words, the port chooser (a path
// typed into it and Enter probes that path) and Scan, and why no meter was
// found. It follows the link's state and port and the
// model's connection image.
class BNConnectionBar : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(BNConnectionBar)

public:
    // `reconnection`, when there is one, says what happens after a loss.
    BNConnectionBar(std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNSerialControl> link,
                    const BNReconnection* reconnection = nullptr);
    ~BNConnectionBar() override;

    // The built-in simulated meter's port, said as such.
    void setSimulatedPort(const QString& port);
    QLabel* stateLabel() const { return stateLabel_; }
    QLabel* problemLabel() const { return problemLabel_; }
    QPushButton* scanButton() const { return scanButton_; }
    BNPortComboBox* portChooser() const { return portChooser_; }

private:
    // Scan: every port, a typed path first.
    void scan();
    void probeTypedPort();
    void showConnection();
    void showLinkState();
    void showProblem(std::int32_t state);
    void showWhyAndNextStep();
    QString nextStep() const;

    std::shared_ptr<BNDisplayModel> model_;
    std::shared_ptr<BNSerialControl> link_;
    const BNReconnection* reconnection_;
    std::int32_t previousLinkState_ = BNSerialControlStateDisconnected;
    QString shownPort_;
    QString why_;
    QString simulatedPort_;

    QLabel* connectionIcon_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    BNPortComboBox* portChooser_ = nullptr;
    QPushButton* scanButton_ = nullptr;
};
