#pragma once

#include <QGroupBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "app/window/BNBarMeter.h"
#include "model/BNDisplayModel.h"
#include "station/BNStation.h"

// The readings: forward and reverse power on bars with their scales and held
// peaks, the SWR in its band's colour, the SWR alarm as a banner, and the
// meter's version. It follows the model and the station. With no meter
// connected the last readings stay, greyed and dated, never looking live.
class BNMeterPanel : public QGroupBox {
public:
    BNMeterPanel(std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNStation> station);
    ~BNMeterPanel() override;

    BNBarMeter* forwardMeter() const { return forwardMeter_; }
    BNBarMeter* reverseMeter() const { return reverseMeter_; }
    QLabel* swrLabel() const { return swrLabel_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QLabel* alarmBanner() const { return alarmBanner_; }
    // "last reading at 14:02:11" while no meter is connected.
    QLabel* staleLabel() const { return staleLabel_; }
    QComboBox* peakHoldChooser() const { return peakHold_; }
    QPushButton* resetPeaksButton() const { return resetPeaks_; }

private:
    void showReadings();
    void showScales();
    void showSwr();
    void showVersion();
    void showPeaks();
    void showAlarm();
    void showLiveness();
    QWidget* buildPeakControls();

    std::shared_ptr<BNDisplayModel> model_;
    std::shared_ptr<BNStation> station_;
    QLabel* alarmBanner_ = nullptr;
    QComboBox* peakHold_ = nullptr;
    QPushButton* resetPeaks_ = nullptr;
    QCheckBox* sound_ = nullptr;
    BNBarMeter* forwardMeter_ = nullptr;
    BNBarMeter* reverseMeter_ = nullptr;
    QLabel* swrLabel_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QLabel* staleLabel_ = nullptr;
};
