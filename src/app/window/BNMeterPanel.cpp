#include "app/window/BNMeterPanel.h"

#include <QApplication>
#include <QGridLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <charconv>
#include <chrono>

#include "app/window/BNWidgetHelpers.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"

using bnwindow::text;

namespace {

// Green while the antenna is matched, amber as it worsens, red beyond 3:1.
// The band is read from the label as shown, so a value hovering on an edge
// ("1.5" either side) keeps one colour. An infinite SWR, and reverse power
// above forward ("N/A" with a value of 0), are the worst of all; only "no
// reading" is neutral.
QColor swrColour(const std::string& label, float swr) {
    const QColor alarm("#d23c3c");
    if (label == "inf") return alarm;
    float shown = 0.0f;
    const auto parsed = std::from_chars(label.data(), label.data() + label.size(), shown);
    if (parsed.ec != std::errc()) return swr == 0.0f ? alarm : QApplication::palette().color(QPalette::PlaceholderText);
    if (shown < 1.5f) return QColor("#2e9d46");
    if (shown < 3.0f) return QColor("#d08a00");
    return alarm;
}

}  // namespace

BNMeterPanel::BNMeterPanel(std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNStation> station)
    : QGroupBox("Meter"), model_(std::move(model)), station_(std::move(station)) {
    auto* grid = new QGridLayout(this);
    alarmBanner_ = new QLabel;
    alarmBanner_->setAlignment(Qt::AlignCenter);
    alarmBanner_->setStyleSheet("background: #d23c3c; color: white; font-weight: bold; padding: 6px; border-radius: 4px;");
    alarmBanner_->hide();
    grid->addWidget(alarmBanner_, 3, 0, 1, 3);
    forwardMeter_ = new BNBarMeter;
    reverseMeter_ = new BNBarMeter;
    grid->addWidget(new QLabel("Forward"), 0, 0, Qt::AlignTop);
    grid->addWidget(forwardMeter_, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Reverse"), 1, 0, Qt::AlignTop);
    grid->addWidget(reverseMeter_, 1, 1, 1, 2);

    auto* swrCaption = new QLabel("SWR");
    swrLabel_ = new QLabel;
    QFont large = swrLabel_->font();
    large.setPointSizeF(large.pointSizeF() * 2.6);
    large.setBold(true);
    swrLabel_->setFont(large);
    swrLabel_->setToolTip("Standing-wave ratio from the forward and reverse power");
    versionLabel_ = new QLabel;
    versionLabel_->setToolTip("The meter's firmware version");
    staleLabel_ = new QLabel;
    staleLabel_->setToolTip("No meter is connected: these are the last readings it gave");
    staleLabel_->hide();
    grid->addWidget(swrCaption, 2, 0);
    grid->addWidget(swrLabel_, 2, 1);
    // Beside the SWR, in the height its numerals take anyway.
    auto* side = new QVBoxLayout;
    side->addWidget(buildPeakControls());
    side->addWidget(staleLabel_, 0, Qt::AlignRight);
    side->addWidget(versionLabel_, 0, Qt::AlignRight);
    grid->addLayout(side, 2, 2, Qt::AlignRight | Qt::AlignBottom);
    grid->setColumnStretch(1, 1);

    bnwindow::whenChanged(*model_, this, {kBNPropertyForwardValueLabel, kBNPropertyReverseValueLabel},
                          [this] { showReadings(); });
    bnwindow::whenChanged(*model_, this,
                          {kBNPropertyForwardMaxLabel, kBNPropertyForwardMinLabel, kBNPropertyReverseMaxLabel,
                           kBNPropertyReverseMinLabel, kBNPropertyForwardMidLabel, kBNPropertyReverseMidLabel},
                          [this] { showScales(); });
    bnwindow::whenChanged(*model_, this, {kBNPropertySwrLabel}, [this] { showSwr(); });
    bnwindow::whenChanged(*model_, this, {kBNPropertyVersion}, [this] { showVersion(); });
    bnwindow::whenChanged(*station_, this, {kBNPropertyPeakForwardValue, kBNPropertyPeakReverseValue},
                          [this] { showPeaks(); });
    bnwindow::whenChanged(*station_, this, {kBNPropertyAlarm, kBNPropertyReversed}, [this] { showAlarm(); });
    bnwindow::whenChanged(*model_, this, {kBNPropertyIsConnected}, [this] { showLiveness(); });
    showReadings();
    showPeaks();
    showAlarm();
    showScales();
    showSwr();
    showVersion();
    showLiveness();
}

BNMeterPanel::~BNMeterPanel() {
    model_->removeObserver(this);
    station_->removeObserver(this);
}

QWidget* BNMeterPanel::buildPeakControls() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    peakHold_ = bnwindow::chooser({"1 s", "2 s", "5 s", "10 s", "until reset"},
                                  "How long the highest reading is held. Only the polled readings count: "
                                  "a peak between two polls is not seen.");
    constexpr int kHoldSeconds[] = {1, 2, 5, 10, 0};
    const auto held = platform::UserDefaults::standard().integerForKey(kBNSettingPeakHoldSeconds);
    for (int i = 0; i < 5; ++i) {
        if (kHoldSeconds[i] == held) bnwindow::select(peakHold_, i);
    }
    connect(peakHold_, &QComboBox::activated, this, [kHoldSeconds](int i) {
        platform::UserDefaults::standard().setObject(kHoldSeconds[i], kBNSettingPeakHoldSeconds);
    });
    sound_ = new QCheckBox("S&ound the alarm");
    sound_->setToolTip("Beep when the SWR alarm starts");
    sound_->setChecked(platform::UserDefaults::standard().boolForKey(kBNSettingAlarmSound));
    connect(sound_, &QCheckBox::toggled, this,
            [](bool on) { platform::UserDefaults::standard().setObject(on, kBNSettingAlarmSound); });
    resetPeaks_ = new QPushButton("Reset &peaks");
    connect(resetPeaks_, &QPushButton::clicked, this, [this] { station_->resetPeaks(); });
    auto* caption = new QLabel("Peak &hold:");
    caption->setBuddy(peakHold_);
    layout->addWidget(caption);
    layout->addWidget(peakHold_);
    layout->addWidget(resetPeaks_);
    layout->addWidget(sound_);
    return row;
}

void BNMeterPanel::showPeaks() {
    const auto peakLabel = [](std::optional<float> watts) {
        return watts ? text(BNDisplayModel::wattLabel(*watts)) : QString();
    };
    forwardMeter_->setPeak(station_->peakForwardValue(), peakLabel(station_->peakForwardValue()));
    reverseMeter_->setPeak(station_->peakReverseValue(), peakLabel(station_->peakReverseValue()));
}

void BNMeterPanel::showAlarm() {
    // Reverse power above forward is no SWR: say what it is, not "N/A".
    const bool reversed = station_->reversed();
    alarmBanner_->setText(reversed ? "Reverse power is above forward: is the coupler connected the wrong way round?"
                                   : "SWR ALARM: " + text(model_->swrLabel()) + ". Check the antenna and the feed line.");
    const bool shown = station_->alarm() || reversed;
    if (station_->alarm() && !alarmBanner_->isVisible() && sound_->isChecked()) QApplication::beep();
    alarmBanner_->setVisible(shown);
}

void BNMeterPanel::showReadings() {
    forwardMeter_->setReading(model_->forwardValue(), text(model_->forwardValueLabel()));
    reverseMeter_->setReading(model_->reverseValue(), text(model_->reverseValueLabel()));
}

void BNMeterPanel::showScales() {
    forwardMeter_->setScale(model_->forwardMinValue(), model_->forwardMaxValue(), text(model_->forwardMinLabel()),
                            text(model_->forwardMidLabel()), text(model_->forwardMaxLabel()));
    reverseMeter_->setScale(model_->reverseMinValue(), model_->reverseMaxValue(), text(model_->reverseMinLabel()),
                            text(model_->reverseMidLabel()), text(model_->reverseMaxLabel()));
}

void BNMeterPanel::showLiveness() {
    const bool live = model_->isConnected();
    forwardMeter_->setEnabled(live);  // the palette's disabled colours: greyed
    reverseMeter_->setEnabled(live);
    const auto last = station_->lastReadingTime();
    staleLabel_->setVisible(!live && last.has_value());
    if (!live && last) {
        staleLabel_->setText(QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*last))
                                 .toString("'last reading at' HH:mm:ss"));
    }
    showSwr();
}

void BNMeterPanel::showSwr() {
    const std::string label = model_->swrLabel();
    swrLabel_->setText(text(label));
    // Through the palette, and only when the band changes: a style sheet would restyle the label each time.
    // An old reading claims no band.
    const QColor colour = model_->isConnected() ? swrColour(label, model_->swrValue())
                                                : QApplication::palette().color(QPalette::PlaceholderText);
    if (swrLabel_->palette().color(QPalette::WindowText) != colour) {
        QPalette palette = swrLabel_->palette();
        palette.setColor(QPalette::WindowText, colour);
        swrLabel_->setPalette(palette);
    }
}

void BNMeterPanel::showVersion() {
    versionLabel_->setText(model_->version() ? "Meter version " + text(*model_->version()).trimmed() : QString());
}
