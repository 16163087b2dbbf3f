// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>

#include <memory>
#include <string>

#include "model/BNDisplayModel.h"

// Ranging, the four meter settings, flash writing, the poll interval and
// reconnection. Settings go to the model (which sends them to the meter) or to
// the settings store; what the meter reports comes back through the model.
class BNMeterSettingsPanel : public QGroupBox {
    Q_DECLARE_TR_FUNCTIONS(BNMeterSettingsPanel)

public:
    explicit BNMeterSettingsPanel(std::shared_ptr<BNDisplayModel> model);
    ~BNMeterSettingsPanel() override;

    QCheckBox* automaticRanging() const { return automaticRanging_; }
    QCheckBox* writeToFlash() const { return writeToFlash_; }
    QCheckBox* reconnect() const { return reconnect_; }
    // Greys out the reconnection box, with `reason` in its tooltip: ports
    // being plugged in cannot be heard here.
    void showReconnectUnavailable(const std::string& reason);
    QComboBox* rangeChooser() const { return rangeChooser_; }
    QComboBox* ledTypeChooser() const { return ledType_; }
    QComboBox* serialTypeChooser() const { return serialType_; }
    QComboBox* ledDecayChooser() const { return ledDecay_; }
    QComboBox* rangeDropChooser() const { return rangeDrop_; }
    QComboBox* intervalChooser() const { return interval_; }

private:
    void layOut();
    void sendChoices();
    void showStoredSettings();
    void showMeterSettings();
    int shownRange() const;

    std::shared_ptr<BNDisplayModel> model_;
    QCheckBox* automaticRanging_ = nullptr;
    QComboBox* rangeChooser_ = nullptr;
    QComboBox* ledType_ = nullptr;
    QComboBox* serialType_ = nullptr;
    QComboBox* ledDecay_ = nullptr;
    QComboBox* rangeDrop_ = nullptr;
    QCheckBox* writeToFlash_ = nullptr;
    QCheckBox* reconnect_ = nullptr;
    QComboBox* interval_ = nullptr;
};
