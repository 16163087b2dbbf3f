// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNMeterSettingsPanel.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>

#include "app/window/BNWidgetHelpers.h"
#include "names/BNNames.h"
#include "link/BNReconnection.h"
#include "platform/UserDefaults.h"

using bnwindow::chooser;
using bnwindow::select;
using bnwindow::text;

namespace {
// Lets the user see and change the meter's settings, with the model and the user defaults as the
// two places they live. The constructor creates the controls, lays them out, connects them, and
// only then fills them in. Drop-down choices go to the model, while the check boxes are written to
// the defaults. Changes in the model come back through an observer that selects the matching rows
// again, so the controls follow the meter as well as the user.
platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
}  // namespace

BNMeterSettingsPanel::BNMeterSettingsPanel(std::shared_ptr<BNDisplayModel> model)
    : QGroupBox(tr("Meter settings")), model_(std::move(model)) {
    // The row number is itself the value handed to the model, so the order of these entries
    // matters.
    const QStringList measures{tr("Average"), tr("Peak")};
    const QStringList rates{tr("Slow"), tr("Medium"), tr("Fast")};
    automaticRanging_ = new QCheckBox(tr("Automat&ic ranging"));
    automaticRanging_->setToolTip(tr("Let the meter choose its range by itself"));
    rangeChooser_ = chooser({tr("1.4 W"), tr("14 W"), tr("140 W")}, tr("The fixed range used when automatic ranging is off"));
    ledType_ = chooser(measures, tr("What the meter's LED bar shows"));
    serialType_ = chooser(measures, tr("What the meter reports on the serial line"));
    ledDecay_ = chooser(rates, tr("How fast the LED bar falls back"));
    rangeDrop_ = chooser(rates, tr("How fast automatic ranging steps down"));
    // Has to come before showStoredSettings(), which reads the reconnect setting.
    BNReconnection::registerSetting();
    reconnect_ = new QCheckBox(tr("Re&connect when plugged in"));
    reconnect_->setToolTip(tr("When the meter is lost, find it again as soon as its adapter is plugged back in"));
    writeToFlash_ = new QCheckBox(tr("&Write settings to flash"));
    writeToFlash_->setToolTip(tr("Save every settings change in the meter, so it keeps it when switched off"));
    // Starts empty; showStoredSettings() adds the intervals the model offers.
    interval_ = chooser({}, tr("How often the meter is asked for its readings"));
    // Needs every control to exist already, since it takes their pointers as they are now.
    layOut();
    sendChoices();

    // The forward maximum is watched too, because shownRange() works out the range from it under
    // automatic ranging.
    bnwindow::whenChanged(*model_, this,
                          {kBNPropertyCurrentRange, kBNPropertyLedType, kBNPropertySerialType, kBNPropertyLedDecayRate,
                           kBNPropertyRangeDropRate, kBNPropertyForwardMaxValue},
                          [this] { showMeterSettings(); });
    showStoredSettings();
    showMeterSettings();
}

// The model is shared and may outlive the panel, and the observer's callback captures this.
BNMeterSettingsPanel::~BNMeterSettingsPanel() { model_->removeObserver(this); }

void BNMeterSettingsPanel::layOut() {
    auto* grid = new QGridLayout(this);
    const std::pair<QString, QWidget*> rows[] = {
        {tr("Rang&e:"), rangeChooser_},   {tr("&LED display:"), ledType_},   {tr("Serial ou&tput:"), serialType_},
        {tr("LED deca&y:"), ledDecay_},   {tr("Range &drop:"), rangeDrop_},  {tr("&Update every:"), interval_},
    };
    grid->addWidget(automaticRanging_, 0, 0, 1, 2);
    grid->addWidget(writeToFlash_, 0, 2, 1, 2);
    int index = 0;
    for (const auto& [caption, widget] : rows) {
        auto* label = new QLabel(caption);
        // The buddy gives the caption's Alt shortcut something to focus.
        label->setBuddy(widget);
        // Two caption and control pairs to a row, below the check boxes in row 0: index 3 lands in
        // row 2, columns 2 and 3.
        const int row = 1 + index / 2;
        const int column = (index % 2) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(widget, row, column + 1);
        ++index;
    }
    // After six pairs index is 6, so this goes in row 4 and the stretch in row 5.
    grid->addWidget(reconnect_, 1 + index / 2, 2, 1, 2);
    grid->setRowStretch(2 + index / 2, 1);  // rows packed at the top, the space below
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

void BNMeterSettingsPanel::sendChoices() {
    connect(automaticRanging_, &QCheckBox::toggled, this, [this](bool on) {
        defaults().setObject(on, kBNSettingAutomaticRanging);
        rangeChooser_->setEnabled(!on);
        // The range shown depends on this box, so it is worked out again at once.
        showMeterSettings();
    });
    connect(writeToFlash_, &QCheckBox::toggled, this, [](bool on) { defaults().setObject(on, kBNSettingWriteSettingsToFlash); });
    connect(reconnect_, &QCheckBox::toggled, this, [](bool on) { defaults().setObject(on, kBNSettingReconnect); });
    // QComboBox emits activated only when the user picks an entry, so rows selected from code are
    // not sent back to the model.
    connect(rangeChooser_, &QComboBox::activated, this, [this](int i) { model_->setCurrentRange(i); });
    connect(ledType_, &QComboBox::activated, this, [this](int i) { model_->setLedType(i); });
    connect(serialType_, &QComboBox::activated, this, [this](int i) { model_->setSerialType(i); });
    connect(ledDecay_, &QComboBox::activated, this, [this](int i) { model_->setLedDecayRate(i); });
    connect(rangeDrop_, &QComboBox::activated, this, [this](int i) { model_->setRangeDropRate(i); });
    // The stored interval index counts from 1 and the rows from 0; showStoredSettings() subtracts
    // the 1 again.
    connect(interval_, &QComboBox::activated, this, [this](int i) { model_->setUpdateIntervalIndex(i + 1); });
}

void BNMeterSettingsPanel::showStoredSettings() {
    QStringList titles;
    for (const auto& title : {model_->updateIndexInterval_0(), model_->updateIndexInterval_1(),
                              model_->updateIndexInterval_2(), model_->updateIndexInterval_3(),
                              model_->updateIndexInterval_4()}) {
        if (!title.empty()) titles << text(title) + " s";
    }
    interval_->addItems(titles);
    select(interval_, static_cast<int>(defaults().integerForKey(kBNSettingUpdateIntervalIndex)) - 1);
    {
        // Unlike activated, toggled also fires on setChecked(), which would write the values just
        // read back to the defaults.
        const QSignalBlocker quietRanging(automaticRanging_);
        const QSignalBlocker quietFlash(writeToFlash_);
        const QSignalBlocker quietReconnect(reconnect_);
        reconnect_->setChecked(defaults().boolForKey(kBNSettingReconnect));
        automaticRanging_->setChecked(defaults().boolForKey(kBNSettingAutomaticRanging));
        writeToFlash_->setChecked(defaults().boolForKey(kBNSettingWriteSettingsToFlash));
    }
    // Done by hand, because the blocked signal did not run the handler that normally does it.
    rangeChooser_->setEnabled(!automaticRanging_->isChecked());
}

void BNMeterSettingsPanel::showReconnectUnavailable(const std::string& reason) {
    // Only the control is disabled; the stored choice is left as it was.
    reconnect_->setEnabled(false);
    reconnect_->setToolTip(tr("Not available here: %1. A lost meter's port is still looked at again; a meter plugged into "
                               "another port must be found with Scan").arg(text(reason)));
}

int BNMeterSettingsPanel::shownRange() const {
    if (!automaticRanging_->isChecked()) return model_->currentRange();
    // Ranging by itself, the meter says which range it is on.
    const float fullScale = model_->forwardMaxValue();
    // Without a usable full scale, fall back on the range the model holds.
    if (fullScale <= 0.0f) return model_->currentRange();
    // The limits lie between the full scales of 1.4, 14 and 140, so 14 is not below 10 but is
    // below 100 and gives row 1.
    return fullScale < 10.0f ? 0 : fullScale < 100.0f ? 1 : 2;
}

void BNMeterSettingsPanel::showMeterSettings() {
    select(rangeChooser_, shownRange());
    select(ledType_, model_->ledType());
    select(serialType_, model_->serialType());
    select(ledDecay_, model_->ledDecayRate());
    select(rangeDrop_, model_->rangeDropRate());
}
