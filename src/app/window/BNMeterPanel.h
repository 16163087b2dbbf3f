// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "app/window/BNAlarmBanner.h"
#include "app/window/BNBarMeter.h"
#include "app/window/BNReadingText.h"
#include "model/BNDisplayModel.h"
#include "platform/RunLoop.h"
#include "station/BNStation.h"

// The readings: forward and reverse power on bars with their scales and held
// peaks, the SWR in its band's colour and word, the SWR alarm as a banner
// that can be acknowledged, and the meter's version. It follows the model
// and the station. With no meter connected the last readings stay, greyed
// and dated, never looking live.
class BNMeterPanel : public QGroupBox {
    Q_DECLARE_TR_FUNCTIONS(BNMeterPanel)

public:
    // Normal: beside the other rooms. Compact: the meters and the alarm
    // alone, numerals filling the window. Full screen: a station display,
    // with touch-sized controls.
    enum class View { Normal, Compact, FullScreen };

    BNMeterPanel(std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNStation> station);
    ~BNMeterPanel() override;

    void setView(View view);
    View view() const { return view_; }

    BNBarMeter* forwardMeter() const { return forwardMeter_; }
    BNBarMeter* reverseMeter() const { return reverseMeter_; }
    // The SWR's numerals, its band in words as their note.
    BNReadingText* swrLabel() const { return swrLabel_; }
    QLabel* versionLabel() const { return versionLabel_; }
    // The radio's frequency, band, transmit state and link.
    QLabel* radioLabel() const { return radioLabel_; }
    QLabel* alarmBanner() const { return alarmBanner_; }
    QPushButton* acknowledgeButton() const { return acknowledge_; }
    bool alarmAcknowledged() const { return acknowledged_; }
    // "last reading at 14:02:11" while no meter is connected.
    QLabel* staleLabel() const { return staleLabel_; }
    // Shown while a band's SWR drifts above its usual.
    QLabel* driftLabel() const { return driftLabel_; }
    QPushButton* resetPeaksButton() const { return resetPeaks_; }

    // The room the alarm banner takes while it is hidden; a window sized to
    // the meters keeps it, so an alarm never pushes them out of sight.
    int hiddenAlarmHeight() const;

    // The SWR's band in words, for those who cannot tell the colours apart.
    static QString bandWord(const std::string& label, float swr);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void matchInterior();
    void showDrift();
    void showReadings();
    void showScales();
    void showSwr();
    void showVersion();
    void showPeaks();
    void showAlarm();
    QString tripMessage() const;
    void showSerialMode();
    void showRadio();
    QString alarmMessage() const;
    QString tripCauseWords() const;
    void showLiveness();
    void acknowledgeAlarm();
    void soundAlarm();
    void buildCaptions();

    std::shared_ptr<BNDisplayModel> model_;
    std::shared_ptr<BNStation> station_;
    View view_ = View::Normal;
    QGridLayout* grid_ = nullptr;
    BNAlarmBanner* alarmBanner_ = nullptr;
    QPushButton* acknowledge_ = nullptr;
    bool acknowledged_ = false;
    platform::DelayedCall nextBeep_;
    QPushButton* resetPeaks_ = nullptr;
    BNBarMeter* forwardMeter_ = nullptr;
    BNBarMeter* reverseMeter_ = nullptr;
    BNReadingText* swrLabel_ = nullptr;
    QLabel* captions_[3] = {};
    QLabel* versionLabel_ = nullptr;
    QLabel* radioLabel_ = nullptr;
    QLabel* staleLabel_ = nullptr;
    QLabel* driftLabel_ = nullptr;
};
