// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNTripSettingsPanel.h"

#include <QGridLayout>
#include <QLocale>
#include <QSignalBlocker>

#include <algorithm>

#include "app/window/BNWidgetHelpers.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "station/BNStation.h"
#include "station/BNTripRule.h"

namespace {

// Ties a group of boxes to the settings store in both directions. What the user changes goes
// through the handlers connected in storeChoices and is written at once, with no apply step. A
// change of a watched key calls showStoredSettings, which sets the boxes from the store with their
// signals blocked, so that showing a value does not write it back. The constructor shows the
// stored values before it connects the handlers, for the same reason. The station has no part in
// this: it only drives the warning that no action can act.
platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// What the window offers when the trip is turned on with nothing stored.
constexpr double kOfferedThreshold = 3.0;

}  // namespace

BNTripSettingsPanel::BNTripSettingsPanel() : QGroupBox(tr("Trip")) {
    trip_ = new QCheckBox(tr("Stop the transmitter at a high S&WR"));
    trip_->setToolTip(tr("A trip unkeys the radio and stays until acknowledged; it is not the amplifier's own protection"));
    threshold_ = swrBox(tr("The trip comes when the SWR stays at or above this"));
    hardThreshold_ = swrBox(tr("At or above this SWR the trip comes at once"));
    persistence_ = secondsBox(tr("The SWR must stay at or above the trip's SWR this long"));
    grace_ = secondsBox(tr("Readings this soon after keying are not counted: a tuner needs the time"));
    unkey_ = new QCheckBox(tr("&Unkey the radio (rigctld)"));
    haltWsjtx_ = new QCheckBox(tr("Halt WS&JT-X's transmission"));
    command_ = new QCheckBox(tr("Run the trip comman&d"));
    forwardCause_ = new QCheckBox(tr("Forward power a&bove its limit"));
    reflectedCause_ = new QCheckBox(tr("Ref&lected power above its limit"));
    meterLostCause_ = new QCheckBox(tr("&The meter lost while transmitting"));
    for (QCheckBox* cause : {forwardCause_, reflectedCause_, meterLostCause_}) {
        cause->setToolTip(tr("This alarm trips too; its limit is set under Alarm"));
    }
    cannotAct_ = new QLabel(tr("No action can act: no rigctld, no WSJT-X and no command are set up. A trip will only "
                               "be shown: stop transmitting yourself."));
    cannotAct_->setWordWrap(true);
    cannotAct_->setStyleSheet("color: #d23c3c;");
    // Hidden explicitly, so that showing the panel does not bring the label up with it; setStation
    // decides when it is seen.
    cannotAct_->hide();
    message_ = new QLabel;
    message_->setStyleSheet("color: #d23c3c;");
    message_->setWordWrap(true);
    message_->hide();
    // Gives a box the name and limits its refusal message quotes. The limits are passed a second
    // time here and must match the range set in swrBox or secondsBox, or the message would name
    // the wrong ones.
    const auto refusal = [this](BNBoundedSpinBox* box, const QString& what, double low, double high) {
        box->refused = [this, what, low, high](const QString& typed) { refuse(what, typed, low, high); };
    };
    refusal(threshold_, tr("The trip's SWR"), BNTripRule::kLowestThreshold, BNTripRule::kHighestThreshold);
    refusal(hardThreshold_, tr("The SWR that trips at once"), BNTripRule::kLowestThreshold, BNTripRule::kHighestThreshold);
    refusal(persistence_, tr("How long the SWR must stay high"), 0.0, BNTripRule::kLongestSeconds);
    refusal(grace_, tr("The grace after keying"), 0.0, BNTripRule::kLongestSeconds);
    layOut();
    showStoredSettings();
    storeChoices();
    // The command has no box that edits it, but its key is watched too: it decides whether the
    // command box can be ticked and what its tool tip says.
    for (const char* key : {kBNSettingTripThreshold, kBNSettingTripHardThreshold, kBNSettingTripPersistence,
                            kBNSettingTripGraceSeconds, kBNSettingTripActions, kBNSettingTripCommand,
                            kBNSettingTripCauses}) {
        defaults().addObserver(this, key, [this](const std::string&) { showStoredSettings(); });
    }
}

// The observers hold a bare pointer to the panel, and both the store and the shared station can
// outlive it, so they must be removed here.
BNTripSettingsPanel::~BNTripSettingsPanel() {
    defaults().removeObserver(this);
    if (station_) station_->removeObserver(this);
}

// The old station's observer goes before the pointer is replaced, as it could not be reached
// afterwards. The warning is also set once directly, because the new station may already be in
// that state; a null station hides it.
void BNTripSettingsPanel::setStation(std::shared_ptr<BNStation> station) {
    if (station_) station_->removeObserver(this);
    station_ = std::move(station);
    const auto show = [this] { cannotAct_->setVisible(station_ && station_->tripCannotAct()); };
    if (station_) station_->addDidChangeObserver(this, kBNPropertyTripCannotAct, show);
    show();
}

// With one decimal, the box rounds what it is given: a stored 2.46 is shown as 2.5, while the
// store keeps 2.46 until the user changes the box.
BNBoundedSpinBox* BNTripSettingsPanel::swrBox(const QString& tip) {
    auto* box = new BNBoundedSpinBox;
    box->setRange(BNTripRule::kLowestThreshold, BNTripRule::kHighestThreshold);
    box->setDecimals(1);
    box->setSingleStep(0.1);
    box->setToolTip(tip);
    return box;
}

BNBoundedSpinBox* BNTripSettingsPanel::secondsBox(const QString& tip) {
    auto* box = new BNBoundedSpinBox;
    box->setRange(0.0, BNTripRule::kLongestSeconds);
    box->setDecimals(1);
    box->setSingleStep(0.1);
    box->setSuffix(tr(" s"));
    box->setToolTip(tip);
    return box;
}

// The boxes were made without a parent; placing them in this grid makes them children of the
// panel, which then deletes them.
void BNTripSettingsPanel::layOut() {
    auto* grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(trip_, row++, 0, 1, 2);
    // Takes row by reference and moves it on: it comes in as 1 and leaves as 5, where the next
    // caption goes.
    bnwindow::addCaptionedRows(grid, row,
                               {{tr("Tr&ip at SWR:"), threshold_},
                                {tr("Lasting at l&east:"), persistence_},
                                {tr("At on&ce at SWR:"), hardThreshold_},
                                {tr("Grace after ke&ying:"), grace_}});
    grid->addWidget(new QLabel(tr("Trip also on:")), row++, 0, 1, 2);
    for (QCheckBox* cause : {forwardCause_, reflectedCause_, meterLostCause_}) grid->addWidget(cause, row++, 0, 1, 2);
    grid->addWidget(new QLabel(tr("On a trip:")), row++, 0, 1, 2);
    for (QCheckBox* action : {unkey_, haltWsjtx_, command_}) grid->addWidget(action, row++, 0, 1, 2);
    grid->addWidget(cannotAct_, row++, 0, 1, 3);
    grid->addWidget(message_, row++, 0, 1, 3);
    // The empty row and the third column take the spare space, so the boxes stay together at the
    // top left while the two messages can wrap across all three columns.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(2, 1);
}

void BNTripSettingsPanel::storeChoices() {
    connect(trip_, &QCheckBox::toggled, this, [this](bool on) {
        message_->hide();
        // Off is stored as an empty value in place of the number, so the last SWR is not kept:
        // after 2.5 is turned off, the boxes are next shown with the offered 3.0.
        defaults().setObject(on ? platform::UserDefaults::Value(threshold_->value()) : platform::UserDefaults::Value(),
                             kBNSettingTripThreshold);
        if (on) storeCauses();  // the SWR among them
    });
    for (QCheckBox* box : {forwardCause_, reflectedCause_, meterLostCause_}) {
        connect(box, &QCheckBox::toggled, this, [this] { storeCauses(); });
    }
    // A value taken ends the last refusal's message.
    const std::pair<BNBoundedSpinBox*, const char*> boxes[] = {{threshold_, kBNSettingTripThreshold},
                                                              {hardThreshold_, kBNSettingTripHardThreshold},
                                                              {persistence_, kBNSettingTripPersistence},
                                                              {grace_, kBNSettingTripGraceSeconds}};
    for (const auto& [box, key] : boxes) {
        // The key is copied by an init capture because a structured binding cannot be captured by
        // name before C++20. The test below compares pointers, not text, and works because the
        // table takes its key from the same constant.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, key = key](double value) {
            message_->hide();
            // The trip's SWR is stored only while the trip is on: its absence turns it off.
            if (key != kBNSettingTripThreshold || trip_->isChecked()) defaults().setObject(value, key);
        });
    }
    for (QCheckBox* box : {unkey_, haltWsjtx_, command_}) {
        connect(box, &QCheckBox::toggled, this, [this] { storeActions(); });
    }
}

// Writes the whole list anew from the three boxes. With none ticked it stores an empty array,
// which differs from a key that is not set.
void BNTripSettingsPanel::storeActions() {
    platform::UserDefaults::Value actions = platform::UserDefaults::Value::array();
    if (unkey_->isChecked()) actions.push_back("unkey");
    if (haltWsjtx_->isChecked()) actions.push_back("haltWsjtx");
    if (command_->isChecked()) actions.push_back("command");
    defaults().setObject(actions, kBNSettingTripActions);
}

void BNTripSettingsPanel::storeCauses() {
    platform::UserDefaults::Value causes = platform::UserDefaults::Value::array();
    const auto stored = defaults().objectForKey(kBNSettingTripCauses);
    // Turning the trip off removes only its threshold and leaves "swr" in the list. Keeping it
    // here means that ticking another cause while the trip is off does not drop it.
    const bool swr = trip_->isChecked() || (stored && std::find(stored->begin(), stored->end(), "swr") != stored->end());
    if (swr) causes.push_back("swr");
    if (forwardCause_->isChecked()) causes.push_back("forward");
    if (reflectedCause_->isChecked()) causes.push_back("reflected");
    if (meterLostCause_->isChecked()) causes.push_back("meterLost");
    // No box shows this cause, so it is carried over from the store or any tick would erase it:
    // with "swr" and "pair" stored, ticking forward power gives "swr", "forward", "pair".
    if (stored && std::find(stored->begin(), stored->end(), "pair") != stored->end()) causes.push_back("pair");
    defaults().setObject(causes, kBNSettingTripCauses);
}

// What the store holds (a hand-edited value out of range reads as not set).
void BNTripSettingsPanel::showStoredSettings() {
    // The blockers last until the function returns. Without them the first box set would run its
    // handler and store a list built from boxes not yet updated, and a refusal's message would be
    // hidden.
    const QSignalBlocker quiet[] = {QSignalBlocker(trip_),        QSignalBlocker(threshold_), QSignalBlocker(hardThreshold_),
                                    QSignalBlocker(persistence_), QSignalBlocker(grace_),     QSignalBlocker(unkey_),
                                    QSignalBlocker(haltWsjtx_),   QSignalBlocker(command_),
                                    QSignalBlocker(forwardCause_), QSignalBlocker(reflectedCause_),
                                    QSignalBlocker(meterLostCause_)};
    const auto causes = defaults().objectForKey(kBNSettingTripCauses);
    // A missing key or a value that is not an array counts as no cause chosen, so a hand-edited
    // file leaves the boxes unticked.
    const auto tripsOn = [&](const char* cause) {
        return causes && causes->is_array() && std::find(causes->begin(), causes->end(), cause) != causes->end();
    };
    forwardCause_->setChecked(tripsOn("forward"));
    reflectedCause_->setChecked(tripsOn("reflected"));
    meterLostCause_->setChecked(tripsOn("meterLost"));
    const auto threshold = defaults().objectForKey(kBNSettingTripThreshold);
    // The trip shows as on only with both a number and "swr" among the causes. A stored 2.5 with
    // only "forward" shows the trip off and the box at 3.0. The number check also guards the
    // conversion two lines down.
    const bool on = threshold && threshold->is_number() && tripsOn("swr");
    trip_->setChecked(on);
    threshold_->setValue(on ? threshold->get<double>() : kOfferedThreshold);
    hardThreshold_->setValue(defaults().doubleForKey(kBNSettingTripHardThreshold));
    persistence_->setValue(defaults().doubleForKey(kBNSettingTripPersistence));
    grace_->setValue(defaults().doubleForKey(kBNSettingTripGraceSeconds));
    const auto actions = defaults().objectForKey(kBNSettingTripActions);
    const auto chosen = [&](const char* action) {
        return actions && actions->is_array() && std::find(actions->begin(), actions->end(), action) != actions->end();
    };
    unkey_->setChecked(chosen("unkey"));
    haltWsjtx_->setChecked(chosen("haltWsjtx"));
    command_->setChecked(chosen("command"));
    // Without a command in the settings file there is nothing to run.
    const auto command = defaults().objectForKey(kBNSettingTripCommand);
    const bool hasCommand = command && command->is_array() && !command->empty();
    // A ticked box stays enabled even with no command set, so that the user can still untick it.
    command_->setEnabled(hasCommand || command_->isChecked());
    command_->setToolTip(hasCommand ? tr("Runs %1, with the trip's values in BRINTLE_TRIP_ variables")
                                          .arg(bnwindow::text(command->dump()))
                                    : tr("Set \"stationTripCommand\" in the settings file to a list of arguments first"));
    // Only the SWR's own values follow the trip box; the other causes and the actions can be
    // chosen while it is off.
    for (QWidget* box : {static_cast<QWidget*>(threshold_), static_cast<QWidget*>(persistence_),
                         static_cast<QWidget*>(hardThreshold_), static_cast<QWidget*>(grace_)}) {
        box->setEnabled(on);
    }
}

// All four texts are filled in by one call to arg, in a single pass, so a typed "%1" is shown as
// it is and not replaced. The message stays until a box takes a value or the trip box is toggled.
void BNTripSettingsPanel::refuse(const QString& what, const QString& typed, double low, double high) {
    message_->setText(tr("%1 must be a number from %2 to %3; \"%4\" was not taken")
                          .arg(what, QLocale().toString(low), QLocale().toString(high), typed.trimmed()));
    message_->show();
}
