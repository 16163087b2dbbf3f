// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include "app/window/BNBoundedSpinBox.h"

// The peak hold and the SWR alarm's settings: threshold, minimum forward
// power, how long the SWR must stay high, and whether the window sounds it;
// the limits of the power alarms and the meter-lost time.
// The boxes keep to the ranges the settings file keeps to, say so in one
// line when a typed value is refused, and follow the settings store.
class BNAlarmSettingsPanel : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(BNAlarmSettingsPanel)

public:
    BNAlarmSettingsPanel();
    ~BNAlarmSettingsPanel() override;

    QComboBox* peakHoldChooser() const { return peakHold_; }
    BNBoundedSpinBox* thresholdBox() const { return threshold_; }
    // At its lowest it reads "1 % of full scale": no minimum of one's own.
    BNBoundedSpinBox* minimumBox() const { return minimum_; }
    BNBoundedSpinBox* persistenceBox() const { return persistence_; }
    QCheckBox* soundBox() const { return sound_; }
    // The power alarms' limits in watts, "off" at their lowest; the meter-lost time.
    BNBoundedSpinBox* forwardLimitBox() const { return forwardLimit_; }
    BNBoundedSpinBox* reflectedLimitBox() const { return reflectedLimit_; }
    BNBoundedSpinBox* meterLostBox() const { return meterLost_; }
    // The last refusal, in one line; hidden when there is none.
    QLabel* messageLabel() const { return message_; }

private:
    static BNBoundedSpinBox* limitBox(const QString& tip);
    void layOut();
    void storeChoices();
    void showStoredSettings();
    void refuse(const QString& what, const QString& typed, double low, double high);

    QComboBox* peakHold_ = nullptr;
    BNBoundedSpinBox* threshold_ = nullptr;
    BNBoundedSpinBox* minimum_ = nullptr;
    BNBoundedSpinBox* persistence_ = nullptr;
    QCheckBox* sound_ = nullptr;
    BNBoundedSpinBox* forwardLimit_ = nullptr;
    BNBoundedSpinBox* reflectedLimit_ = nullptr;
    BNBoundedSpinBox* meterLost_ = nullptr;
    QLabel* message_ = nullptr;
};
