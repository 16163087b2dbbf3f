// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNAlarmSettingsPanel.h"

#include <QGridLayout>

#include <utility>

#include "app/window/BNWidgetHelpers.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "station/BNPowerAlarms.h"
#include "station/BNSwrAlarmRule.h"

namespace {

// Ties the alarm controls to the settings store in both directions. storeChoices() writes each
// change of a control under its key, and observers on the same keys call showStoredSettings(),
// which reads the store back into the controls with their signals held. Typed values that a box
// refuses take another path: refuse() puts them into the one message line, and the next change of
// a number box hides it.
platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// In the order of the chooser's texts: storeChoices() uses the chosen row as the index here, and
// showStoredSettings() finds the row from the seconds. Row 2, "5 s", stores 5; the last row,
// "until reset", stores 0. Change the texts, this list and the loop's count of 5 together.
constexpr int kHoldSeconds[] = {1, 2, 5, 10, 0};
// The minimum box's lowest value stands for "no minimum of one's own".
constexpr double kFullScaleShare = -0.01;

}  // namespace

BNAlarmSettingsPanel::BNAlarmSettingsPanel() {
    peakHold_ = bnwindow::chooser({tr("1 s"), tr("2 s"), tr("5 s"), tr("10 s"), tr("until reset")},
                                  tr("How long the highest reading is held. Only the polled readings count: "
                                     "a peak between two polls is not seen."));
    threshold_ = new BNBoundedSpinBox;
    threshold_->setRange(BNSwrAlarmRule::kLowestThreshold, BNSwrAlarmRule::kHighestThreshold);
    threshold_->setDecimals(1);
    threshold_->setSingleStep(0.1);
    threshold_->setToolTip(tr("The alarm starts when the SWR stays above this"));
    minimum_ = new BNBoundedSpinBox;
    // The range starts one step of the second decimal below zero, so that 0.00 W stays a minimum
    // the user can choose, apart from the special text at the lowest value.
    minimum_->setRange(kFullScaleShare, BNSwrAlarmRule::kHighestMinimumWatts);
    // Two decimals are needed to keep -0.01 apart from 0: with one, the lowest value would be
    // rounded to zero and the two meanings would fall together.
    minimum_->setDecimals(2);
    minimum_->setSingleStep(0.1);
    minimum_->setSuffix(tr(" W"));
    minimum_->setSpecialValueText(tr("1 % of full scale"));
    minimum_->setToolTip(tr("No alarm while forward power is below this: a reading too small has no meaningful SWR"));
    persistence_ = new BNBoundedSpinBox;
    persistence_->setRange(0.0, BNSwrAlarmRule::kLongestPersistenceSeconds);
    persistence_->setDecimals(1);
    persistence_->setSingleStep(0.1);
    persistence_->setSuffix(tr(" s"));
    persistence_->setToolTip(tr("The SWR must stay high this long (and two readings in a row) before the alarm starts"));
    sound_ = new QCheckBox(tr("Sound &the alarm"));
    sound_->setToolTip(tr("Beep when the SWR alarm starts, and again every 2 s until it is acknowledged"));
    forwardLimit_ = limitBox(tr("An alarm when forward power stays above this: an amplifier overdriven"));
    reflectedLimit_ = limitBox(tr("An alarm when reflected power stays above this, whatever the SWR"));
    meterLost_ = new BNBoundedSpinBox;
    meterLost_->setRange(BNPowerAlarms::kShortestMeterLostSeconds, BNPowerAlarms::kLongestMeterLostSeconds);
    meterLost_->setDecimals(1);
    meterLost_->setSingleStep(0.5);
    meterLost_->setSuffix(tr(" s"));
    meterLost_->setToolTip(tr("An alarm when the radio transmits this long with no reading from the meter"));
    message_ = new QLabel;
    message_->setStyleSheet("color: #d23c3c;");
    message_->setWordWrap(true);
    message_->hide();
    // The limits named in a refusal are given here a second time, apart from setRange() above, so
    // a changed range must be changed in both places.
    threshold_->refused = [this](const QString& typed) {
        refuse(tr("The alarm's SWR"), typed, BNSwrAlarmRule::kLowestThreshold, BNSwrAlarmRule::kHighestThreshold);
    };
    minimum_->refused = [this](const QString& typed) {
        // The message says 0.0 and not the box's true lowest, because -0.01 is a marker and no
        // power anyone should type.
        refuse(tr("The minimum power"), typed, 0.0, BNSwrAlarmRule::kHighestMinimumWatts);
    };
    forwardLimit_->refused = [this](const QString& typed) {
        refuse(tr("The forward power limit"), typed, 0.0, BNPowerAlarms::kHighestLimitWatts);
    };
    reflectedLimit_->refused = [this](const QString& typed) {
        refuse(tr("The reflected power limit"), typed, 0.0, BNPowerAlarms::kHighestLimitWatts);
    };
    meterLost_->refused = [this](const QString& typed) {
        refuse(tr("The meter-lost time"), typed, BNPowerAlarms::kShortestMeterLostSeconds,
               BNPowerAlarms::kLongestMeterLostSeconds);
    };
    persistence_->refused = [this](const QString& typed) {
        refuse(tr("How long the SWR must stay high"), typed, 0.0, BNSwrAlarmRule::kLongestPersistenceSeconds);
    };
    layOut();
    showStoredSettings();
    storeChoices();
    // A change made elsewhere in the program reaches the controls through these observers, so a
    // new setting needs its key here as well as in storeChoices() and showStoredSettings().
    for (const char* key : {kBNSettingPeakHoldSeconds, kBNSettingSwrAlarmThreshold, kBNSettingSwrAlarmMinimumWatts,
                            kBNSettingSwrAlarmPersistenceSeconds, kBNSettingAlarmSound, kBNSettingForwardPowerLimit,
                            kBNSettingReflectedPowerLimit, kBNSettingMeterLostWhileTransmittingSeconds}) {
        defaults().addObserver(this, key, [this](const std::string&) { showStoredSettings(); });
    }
}

// The observers hold a plain pointer to the panel, so they are taken off before it goes; one left
// behind would call showStoredSettings() on a destroyed object.
BNAlarmSettingsPanel::~BNAlarmSettingsPanel() { defaults().removeObserver(this); }

// Makes a box for a power limit in which 0.0 reads "off". That zero never reaches the store as a
// number: storeChoices() writes an empty value for it, and showStoredSettings() turns a missing
// value into 0.0 again.
BNBoundedSpinBox* BNAlarmSettingsPanel::limitBox(const QString& tip) {
    auto* box = new BNBoundedSpinBox;
    box->setRange(0.0, BNPowerAlarms::kHighestLimitWatts);
    box->setDecimals(1);
    box->setSingleStep(1.0);
    box->setSuffix(tr(" W"));
    box->setSpecialValueText(tr("off"));
    box->setToolTip(tip);
    return box;
}

void BNAlarmSettingsPanel::layOut() {
    // Given the panel as its parent, the grid is the panel's layout, so widgets added to it become
    // the panel's children and are deleted with it.
    auto* grid = new QGridLayout(this);
    int row = 0;
    bnwindow::addCaptionedRows(grid, row,
                               {{tr("Peak hol&d:"), peakHold_},
                                {tr("Alarm a&bove SWR:"), threshold_},
                                {tr("Minim&um power:"), minimum_},
                                {tr("&Lasting at least:"), persistence_}});
    grid->addWidget(sound_, row++, 0, 1, 2);
    bnwindow::addCaptionedRows(grid, row,
                               {{tr("For&ward power alarm above:"), forwardLimit_},
                                {tr("Refle&cted power alarm above:"), reflectedLimit_},
                                {tr("M&eter lost while transmitting after:"), meterLost_}});
    grid->addWidget(message_, row++, 0, 1, 3);
    // The empty row after the message and the third column take the spare room, which keeps the
    // controls together at the top left.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(2, 1);
}

void BNAlarmSettingsPanel::storeChoices() {
    // activated comes only from a choice by the user, not from a row set in code, so showing the
    // stored hold writes nothing back and the chooser needs no signal blocker.
    connect(peakHold_, &QComboBox::activated, this,
            [](int i) { defaults().setObject(kHoldSeconds[i], kBNSettingPeakHoldSeconds); });
    // A value taken ends the last refusal's message.
    connect(threshold_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        message_->hide();
        defaults().setObject(value, kBNSettingSwrAlarmThreshold);
    });
    connect(minimum_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        message_->hide();
        // Below zero there is just the marker -0.01, which is stored as an empty value. 0.00 is
        // stored as a number, a minimum of 0 W, and comes back as one.
        defaults().setObject(value < 0.0 ? platform::UserDefaults::Value() : platform::UserDefaults::Value(value),
                             kBNSettingSwrAlarmMinimumWatts);
    });
    connect(persistence_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        message_->hide();
        defaults().setObject(value, kBNSettingSwrAlarmPersistenceSeconds);
    });
    connect(sound_, &QCheckBox::toggled, this, [](bool on) { defaults().setObject(on, kBNSettingAlarmSound); });
    // A limit at its lowest ("off") is no limit: the setting goes.
    for (const auto& [box, key] : {std::pair{forwardLimit_, kBNSettingForwardPowerLimit},
                                   std::pair{reflectedLimit_, kBNSettingReflectedPowerLimit}}) {
        // The handler runs long after the loop, when the pairs bound here are gone, so it keeps
        // its own copy of the key.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, key = key](double value) {
            message_->hide();
            defaults().setObject(value > 0.0 ? platform::UserDefaults::Value(value) : platform::UserDefaults::Value(), key);
        });
    }
    connect(meterLost_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        message_->hide();
        defaults().setObject(value, kBNSettingMeterLostWhileTransmittingSeconds);
    });
}

// What the store holds (a hand-edited value out of range reads as not set).
void BNAlarmSettingsPanel::showStoredSettings() {
    const auto held = defaults().integerForKey(kBNSettingPeakHoldSeconds);
    for (int i = 0; i < 5; ++i) {
        // Stored seconds that are not in the list, such as 3, match no row and leave the chooser
        // as it was.
        if (kHoldSeconds[i] == held) bnwindow::select(peakHold_, i);
    }
    // Without the blockers, each setValue() that changes a box would run its writer: the message
    // would be hidden, and the number stored again, rounded to the box's decimals and held to its
    // range. They last until the end of the method, so the boxes may be filled in any order.
    const QSignalBlocker quietThreshold(threshold_);
    const QSignalBlocker quietMinimum(minimum_);
    const QSignalBlocker quietPersistence(persistence_);
    const QSignalBlocker quietSound(sound_);
    threshold_->setValue(defaults().doubleForKey(kBNSettingSwrAlarmThreshold));
    const auto minimum = defaults().objectForKey(kBNSettingSwrAlarmMinimumWatts);
    // A missing value, or one that is no number, shows as the marker and so as "1 % of full
    // scale"; a stored 0 shows as 0.00 W.
    minimum_->setValue(minimum && minimum->is_number() ? minimum->get<double>() : kFullScaleShare);
    persistence_->setValue(defaults().doubleForKey(kBNSettingSwrAlarmPersistenceSeconds));
    sound_->setChecked(defaults().boolForKey(kBNSettingAlarmSound));
    const QSignalBlocker quietForward(forwardLimit_);
    const QSignalBlocker quietReflected(reflectedLimit_);
    const QSignalBlocker quietMeterLost(meterLost_);
    // Anything but a number counts as 0.0, which the box shows as "off".
    const auto limit = [](const char* key) {
        const auto value = defaults().objectForKey(key);
        return value && value->is_number() ? value->get<double>() : 0.0;
    };
    forwardLimit_->setValue(limit(kBNSettingForwardPowerLimit));
    reflectedLimit_->setValue(limit(kBNSettingReflectedPowerLimit));
    meterLost_->setValue(defaults().doubleForKey(kBNSettingMeterLostWhileTransmittingSeconds));
}

// Shows why a typed value was not taken, with the ends written in the user's locale, as they would
// be typed. The line stays until a number box changes its value or another refusal replaces it;
// the chooser and the check box leave it alone.
void BNAlarmSettingsPanel::refuse(const QString& what, const QString& typed, double low, double high) {
    // One arg() call fills all four places in a single pass, so a "%1" in the typed text is shown
    // as typed; chained calls could replace it.
    message_->setText(tr("%1 must be a number from %2 to %3; \"%4\" was not taken")
                          .arg(what, QLocale().toString(low), QLocale().toString(high), typed.trimmed()));
    message_->show();
}
