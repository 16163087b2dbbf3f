#pragma once

#include <QGroupBox>
#include <QLabel>

#include <memory>

#include "app/window/BNBarMeter.h"
#include "model/BNDisplayModel.h"

// The readings: forward and reverse power on bars with their scales, the
// SWR in its band's colour, and the meter's version. It follows the model.
class BNMeterPanel : public QGroupBox {
public:
    explicit BNMeterPanel(std::shared_ptr<BNDisplayModel> model);
    ~BNMeterPanel() override;

    BNBarMeter* forwardMeter() const { return forwardMeter_; }
    BNBarMeter* reverseMeter() const { return reverseMeter_; }
    QLabel* swrLabel() const { return swrLabel_; }
    QLabel* versionLabel() const { return versionLabel_; }

private:
    void showReadings();
    void showScales();
    void showSwr();
    void showVersion();

    std::shared_ptr<BNDisplayModel> model_;
    BNBarMeter* forwardMeter_ = nullptr;
    BNBarMeter* reverseMeter_ = nullptr;
    QLabel* swrLabel_ = nullptr;
    QLabel* versionLabel_ = nullptr;
};
