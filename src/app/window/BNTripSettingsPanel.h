// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <memory>

#include "app/window/BNBoundedSpinBox.h"

class BNStation;

// The trip's settings: whether a high SWR stops the transmitter, at what
// SWR (after how long, or at once above the hard limit), the grace after
// keying, and what the trip does. The boxes keep to the ranges the settings
// file keeps to, say so in one line when a typed value is refused, and
// follow the settings store. The command itself is set in the settings
// file, as a list of arguments; the window only chooses whether it runs.
class BNTripSettingsPanel : public QGroupBox {
    Q_DECLARE_TR_FUNCTIONS(BNTripSettingsPanel)

public:
    BNTripSettingsPanel();
    ~BNTripSettingsPanel() override;
    // Warns, while it is so, that the trip is on and no action can act.
    void setStation(std::shared_ptr<BNStation> station);
    QLabel* cannotActLabel() const { return cannotAct_; }

    QCheckBox* tripBox() const { return trip_; }
    BNBoundedSpinBox* thresholdBox() const { return threshold_; }
    BNBoundedSpinBox* hardThresholdBox() const { return hardThreshold_; }
    BNBoundedSpinBox* persistenceBox() const { return persistence_; }
    BNBoundedSpinBox* graceBox() const { return grace_; }
    QCheckBox* unkeyBox() const { return unkey_; }
    QCheckBox* haltWsjtxBox() const { return haltWsjtx_; }
    QCheckBox* commandBox() const { return command_; }
    // The alarms beside the SWR that trip too.
    QCheckBox* forwardCauseBox() const { return forwardCause_; }
    QCheckBox* reflectedCauseBox() const { return reflectedCause_; }
    QCheckBox* meterLostCauseBox() const { return meterLostCause_; }
    QLabel* messageLabel() const { return message_; }

private:
    BNBoundedSpinBox* secondsBox(const QString& tip);
    BNBoundedSpinBox* swrBox(const QString& tip);
    void layOut();
    void storeChoices();
    void storeActions();
    void storeCauses();
    void showStoredSettings();
    void refuse(const QString& what, const QString& typed, double low, double high);

    QCheckBox* trip_ = nullptr;
    BNBoundedSpinBox* threshold_ = nullptr;
    BNBoundedSpinBox* hardThreshold_ = nullptr;
    BNBoundedSpinBox* persistence_ = nullptr;
    BNBoundedSpinBox* grace_ = nullptr;
    QCheckBox* unkey_ = nullptr;
    QCheckBox* haltWsjtx_ = nullptr;
    QCheckBox* command_ = nullptr;
    QLabel* cannotAct_ = nullptr;
    std::shared_ptr<BNStation> station_;
    QCheckBox* forwardCause_ = nullptr;
    QCheckBox* reflectedCause_ = nullptr;
    QCheckBox* meterLostCause_ = nullptr;
    QLabel* message_ = nullptr;
};
