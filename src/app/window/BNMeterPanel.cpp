// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNMeterPanel.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QDateTime>
#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "app/window/BNWidgetHelpers.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"

using bnwindow::text;

namespace {

const QColor kAlarmColour("#d23c3c");
// An alarm not yet acknowledged sounds again this often.
constexpr double kBeepIntervalSeconds = 2.0;
// Controls a finger can hit on a small touch screen: about 9 mm at 7 inches and 800x480.
constexpr int kTouchSize = 56;

// The band is read from the label as shown, so a value hovering on an edge
// ("1.5" either side) keeps one band.
enum class Band { None, Good, Fair, High };

Band bandOf(const std::string& label, float swr) {
    if (label == "inf") return Band::High;
    float shown = 0.0f;
    const auto parsed = std::from_chars(label.data(), label.data() + label.size(), shown);
    if (parsed.ec != std::errc()) return swr == 0.0f ? Band::High : Band::None;  // reverse above forward, or no reading
    if (shown < 1.5f) return Band::Good;
    if (shown < 3.0f) return Band::Fair;
    return Band::High;
}

// The SWR as the model gives it ("3.4", "N/A"), with the user's decimal
// separator as every other number of the window has it.
QString shownSwr(const std::string& label) {
    QString shown = bnwindow::text(label);
    if (!label.empty() && label.front() >= '0' && label.front() <= '9') shown.replace(QChar('.'), QLocale().decimalPoint());
    return shown;
}

// Green while the antenna is matched, amber as it worsens, red beyond 3:1.
// An infinite SWR, and reverse power above forward ("N/A" with a value of
// 0), are the worst of all; only "no reading" is neutral.
QColor swrColour(Band band) {
    switch (band) {
        case Band::Good: return QColor("#2e9d46");
        case Band::Fair: return QColor("#d08a00");
        case Band::High: return kAlarmColour;
        case Band::None: break;
    }
    return QApplication::palette().color(QPalette::PlaceholderText);
}

}  // namespace

QString BNMeterPanel::bandWord(const std::string& label, float swr) {
    // Reverse power above forward has no band; the banner says what it is.
    if (label == "N/A") return {};
    switch (bandOf(label, swr)) {
        case Band::Good: return tr("good");
        case Band::Fair: return tr("fair");
        case Band::High: return tr("high");
        case Band::None: break;
    }
    return {};
}

BNMeterPanel::BNMeterPanel(std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNStation> station)
    : QGroupBox(tr("Meter")), model_(std::move(model)), station_(std::move(station)) {
    grid_ = new QGridLayout(this);
    alarmBanner_ = new BNAlarmBanner;
    alarmBanner_->hide();
    acknowledge_ = new QPushButton(tr("Ac&knowledge"));
    acknowledge_->setToolTip(tr("Stop the alarm's sound; the banner stays while the alarm lasts"));
    acknowledge_->hide();
    connect(acknowledge_, &QPushButton::clicked, this, [this] {
        station_->acknowledgeTrip();
        acknowledgeAlarm();
    });
    forwardMeter_ = new BNBarMeter;
    forwardMeter_->setAccessibleName(tr("Forward power"));
    reverseMeter_ = new BNBarMeter;
    reverseMeter_->setAccessibleName(tr("Reverse power"));
    swrLabel_ = new BNReadingText(QStringLiteral("00.0"));
    // The widest of the band's words in the user's language.
    QString widestWord;
    for (const QString& word : {tr("good"), tr("fair"), tr("high")}) {
        if (QFontMetrics(font()).horizontalAdvance(word) > QFontMetrics(font()).horizontalAdvance(widestWord)) widestWord = word;
    }
    swrLabel_->setWidestNote(widestWord);
    swrLabel_->setWidthShare(0.1);  // larger than the power readings
    swrLabel_->setAccessibleName(tr("SWR"));
    swrLabel_->setToolTip(tr("Standing-wave ratio from the forward and reverse power, and its band"));
    radioLabel_ = new QLabel;
    radioLabel_->setToolTip(tr("The radio's frequency, band and transmit state, and where they come from"));
    radioLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    versionLabel_ = new QLabel;
    versionLabel_->setToolTip(tr("The meter's firmware version"));
    staleLabel_ = new QLabel;
    staleLabel_->setToolTip(tr("No meter is connected: these are the last readings it gave"));
    staleLabel_->hide();
    buildCaptions();
    resetPeaks_ = new QPushButton(tr("&Reset peaks"));
    resetPeaks_->setToolTip(tr("Forget the held peaks"));
    connect(resetPeaks_, &QPushButton::clicked, this, [this] { station_->resetPeaks(); });

    auto* alarmRow = new QHBoxLayout;
    alarmRow->addWidget(alarmBanner_, 1);
    alarmRow->addWidget(acknowledge_);
    grid_->addLayout(alarmRow, 0, 0, 1, 3);
    grid_->addWidget(forwardMeter_, 1, 1, 1, 2);
    grid_->addWidget(reverseMeter_, 2, 1, 1, 2);
    grid_->addWidget(swrLabel_, 3, 1);
    // Beside the SWR, in the height its numerals take anyway.
    auto* side = new QVBoxLayout;
    side->addWidget(radioLabel_, 0, Qt::AlignRight);
    side->addWidget(resetPeaks_, 0, Qt::AlignRight);
    side->addWidget(versionLabel_, 0, Qt::AlignRight);
    grid_->addLayout(side, 3, 2, Qt::AlignRight | Qt::AlignBottom);
    grid_->addWidget(staleLabel_, 4, 0, 1, 3, Qt::AlignRight);
    driftLabel_ = new QLabel;
    driftLabel_->setWordWrap(true);
    driftLabel_->setStyleSheet("color: #d08a00; font-weight: bold;");
    driftLabel_->hide();
    grid_->addWidget(driftLabel_, 5, 0, 1, 3);
    grid_->setColumnStretch(1, 1);

    // While the meter is polled the readings change together, once a cycle:
    // one repaint, and never a new forward reading beside the last cycle's reverse.
    model_->addPollCycleObserver(this, [this](const BNPollCycle&) {
        showReadings();
        showSwr();
    });
    bnwindow::whenChanged(*model_, this, {kBNPropertyForwardValueLabel, kBNPropertyReverseValueLabel}, [this] {
        if (!model_->isConnected()) showReadings();
    });
    bnwindow::whenChanged(*model_, this,
                          {kBNPropertyForwardMaxLabel, kBNPropertyForwardMinLabel, kBNPropertyReverseMaxLabel,
                           kBNPropertyReverseMinLabel, kBNPropertyForwardMidLabel, kBNPropertyReverseMidLabel},
                          [this] { showScales(); });
    bnwindow::whenChanged(*model_, this, {kBNPropertySwrLabel}, [this] {
        if (!model_->isConnected()) showSwr();
    });
    bnwindow::whenChanged(*model_, this, {kBNPropertyVersion}, [this] { showVersion(); });
    bnwindow::whenChanged(*station_, this, {kBNPropertyFrequency, kBNPropertyBand, kBNPropertyTransmitting, kBNPropertyRadioLink},
                          [this] { showRadio(); });
    bnwindow::whenChanged(*station_, this, {kBNPropertyPeakForwardValue, kBNPropertyPeakReverseValue},
                          [this] { showPeaks(); });
    bnwindow::whenChanged(*station_, this, {kBNPropertyAlarms, kBNPropertyReversed, kBNPropertyTrip, kBNPropertyTripActions},
                          [this] { showAlarm(); });
    bnwindow::whenChanged(*model_, this, {kBNPropertyIsConnected}, [this] {
        showLiveness();
        showSerialMode();
    });
    bnwindow::whenChanged(*model_, this, {kBNPropertySerialType}, [this] { showSerialMode(); });
    bnwindow::whenChanged(*station_, this, {kBNPropertyDrift}, [this] { showDrift(); });
    showReadings();
    showPeaks();
    showAlarm();
    showScales();
    showSwr();
    showVersion();
    showLiveness();
    showDrift();
    showSerialMode();
    showRadio();
}

BNMeterPanel::~BNMeterPanel() {
    model_->removeObserver(this);
    model_->removePollCycleObserver(this);
    station_->removeObserver(this);
}

// The meters paint their own background, so a new reading repaints them
// alone; in the colour the style gives the inside of the frame, which need
// not be the window's.
void BNMeterPanel::matchInterior() {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(palette().color(QPalette::Window));
    render(&pixel, QPoint(), QRegion(QRect(contentsRect().center(), QSize(1, 1))), QWidget::DrawWindowBackground);
    const QColor interior = pixel.pixelColor(0, 0);
    for (QWidget* meter : std::initializer_list<QWidget*>{forwardMeter_, reverseMeter_, swrLabel_}) {
        if (meter->palette().color(QPalette::Window) == interior) continue;
        QPalette palette = meter->palette();
        palette.setColor(QPalette::Window, interior);
        meter->setPalette(palette);
    }
}

void BNMeterPanel::showEvent(QShowEvent* event) {
    matchInterior();
    QGroupBox::showEvent(event);
}

void BNMeterPanel::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && isVisible()) matchInterior();
}

void BNMeterPanel::buildCaptions() {
    const QString names[] = {tr("Forward"), tr("Reverse"), tr("SWR")};
    for (int row = 0; row < 3; ++row) {
        captions_[row] = new QLabel(names[row]);
        grid_->addWidget(captions_[row], row + 1, 0, row < 2 ? Qt::AlignTop : Qt::AlignVCenter);
    }
}

// Whether the meter reports the average or the peak of each reading (its
// serial output), under the captions of the two powers, while it is known.
void BNMeterPanel::showSerialMode() {
    const QString names[] = {tr("Forward"), tr("Reverse")};
    const QString mode = !model_->isConnected() ? QString()
                         : model_->serialType() == BNMeasurePeak ? tr("peak")
                                                                  : tr("average");
    for (int row = 0; row < 2; ++row) {
        captions_[row]->setText(mode.isEmpty() ? names[row] : QString("%1<br><small>%2</small>").arg(names[row], mode));
        captions_[row]->setAccessibleName(mode.isEmpty() ? names[row] : tr("%1, %2").arg(names[row], mode));
    }
}

void BNMeterPanel::setView(View view) {
    view_ = view;
    showRadio();  // before the layout below, so a hidden label takes no room in it
    const bool fills = view != View::Normal;
    const bool touch = view == View::FullScreen;
    forwardMeter_->setFillsSpace(fills);
    reverseMeter_->setFillsSpace(fills);
    swrLabel_->setFillsSpace(fills);
    // Filling, the SWR takes half the height and the bars a quarter each.
    grid_->setRowStretch(1, fills ? 1 : 0);
    grid_->setRowStretch(2, fills ? 1 : 0);
    grid_->setRowStretch(3, fills ? 2 : 0);
    resetPeaks_->setVisible(view != View::Compact);
    versionLabel_->setVisible(view == View::Normal);
    for (QPushButton* button : {resetPeaks_, acknowledge_}) {
        button->setMinimumSize(touch ? QSize(kTouchSize * 2, kTouchSize) : QSize(0, 0));
    }
    QFont captionFont = font();
    if (fills) captionFont.setPointSizeF(captionFont.pointSizeF() * 1.5);
    for (QLabel* caption : captions_) caption->setFont(captionFont);
    // Across the room: the banner and "NO METER" grow with the numerals.
    // Half as much on a small screen (800x480, or 1280x800 at twice the scale), where the meters come first.
    const double room = screen() && screen()->size().height() < 720 ? 0.5 : 1.0;
    alarmBanner_->setTextPoints(fills ? font().pointSizeF() * (touch ? 3.0 : 2.0) * room : 0.0);
    QFont staleFont = captionFont;
    if (fills) {
        staleFont.setPointSizeF(font().pointSizeF() * (touch ? 4.0 : 3.0) * room);
        staleFont.setBold(true);
    }
    staleLabel_->setFont(staleFont);
    // The radio across the room too, on two lines rather than a column
    // beside the SWR wide enough to shrink its numerals.
    QFont radioFont = captionFont;
    if (touch) radioFont.setPointSizeF(font().pointSizeF() * 1.5 * room);
    radioLabel_->setFont(radioFont);
    radioLabel_->setWordWrap(touch);
    showLiveness();
    setTitle(view == View::Normal ? tr("Meter") : QString());
}

int BNMeterPanel::hiddenAlarmHeight() const {
    if (alarmBanner_->isVisibleTo(this)) return 0;
    return std::max(alarmBanner_->sizeHint().height(), acknowledge_->sizeHint().height()) + grid_->verticalSpacing();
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
    const bool alarm = !station_->alarms().empty();
    // A trip stands until acknowledged, whatever the readings do now.
    const bool trip = station_->trip();
    if (!alarm && !reversed) acknowledged_ = false;  // the next alarm is a new one
    const QString acknowledgedNote = acknowledged_ && !trip ? tr(" (acknowledged)") : QString();
    QString message;
    if (trip) {
        // The alarms that still stand are said after the trip, not hidden by it.
        message = alarm ? tripMessage() + ' ' + alarmMessage() : tripMessage();
    } else if (reversed) {
        message = tr("Reverse power is above forward: is the coupler connected the wrong way round?");
    } else {
        message = alarmMessage();
    }
    alarmBanner_->setKind(trip ? BNAlarmBanner::Kind::trip : BNAlarmBanner::Kind::alarm);
    alarmBanner_->setMessage(message + acknowledgedNote);
    const bool shown = alarm || reversed || trip;
    const bool starting = shown && !alarmBanner_->isVisibleTo(this);
    alarmBanner_->setVisible(shown);
    acknowledge_->setVisible(trip || (shown && !acknowledged_));
    acknowledge_->setToolTip(trip ? tr("Let the radio transmit again")
                                  : tr("Stop the alarm's sound; the banner stays while the alarm lasts"));
    if (starting && alarm) soundAlarm();
    if (!shown) nextBeep_.cancel();
}

// Each alarm that stands, in a sentence of its own.
QString BNMeterPanel::alarmMessage() const {
    const auto watts = [](double value) { return text(BNDisplayModel::wattLabel(static_cast<float>(value))); };
    const BNPowerAlarms& power = station_->powerAlarms();
    QStringList sentences;
    for (const auto& cause : station_->alarms()) {
        if (cause == "forward") {
            sentences << tr("FORWARD POWER ALARM: %1, above the limit of %2. Is the amplifier overdriven?")
                             .arg(text(model_->forwardValueLabel()), watts(power.forwardLimit().value_or(0.0)));
        } else if (cause == "reflected") {
            sentences << tr("REFLECTED POWER ALARM: %1 reflected, above the limit of %2. Check the antenna and the feed line.")
                             .arg(text(model_->reverseValueLabel()), watts(power.reflectedLimit().value_or(0.0)));
        } else if (cause == "meterLost") {
            sentences << tr("METER LOST WHILE TRANSMITTING: no reading for %1 s while the radio transmits: the station "
                            "transmits blind.")
                             .arg(QLocale().toString(power.meterLostSeconds(), 'g', 3));
        } else {
            sentences << tr("SWR ALARM: %1. Check the antenna and the feed line.").arg(shownSwr(model_->swrLabel()));
        }
    }
    return sentences.join(' ');
}

// The trip's cause, in a few words.
QString BNMeterPanel::tripCauseWords() const {
    const std::string& cause = station_->tripCause();
    if (cause == "forward") return tr("forward power above the limit");
    if (cause == "reflected") return tr("reflected power above the limit");
    if (cause == "meterLost") return tr("meter lost while transmitting");
    return tr("high SWR");
}

// What acted and what it found, as the station words it: never a claim
// that the transmitter stopped when nothing could stop it.
QString BNMeterPanel::tripMessage() const {
    QStringList words;
    for (const auto& result : station_->tripActions()) words << text(result.text);
    const auto at = station_->tripTime();
    const QString time = at ? QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*at)).toString("HH:mm:ss")
                            : QString();
    const QString when = station_->trippedAgain() ? tr("tripped again at %1").arg(time) : tr("at %1").arg(time);
    return tr("TRIP (%1) %2: %3. It stands until the trip is acknowledged.").arg(tripCauseWords(), when, words.join("; "));
}

void BNMeterPanel::soundAlarm() {
    if (!platform::UserDefaults::standard().boolForKey(kBNSettingAlarmSound) || acknowledged_ || station_->alarms().empty()) return;
    QApplication::beep();
    nextBeep_ = platform::RunLoop::main().performAfterDelay(kBeepIntervalSeconds, [this] { soundAlarm(); });
}

void BNMeterPanel::acknowledgeAlarm() {
    acknowledged_ = true;
    nextBeep_.cancel();
    showAlarm();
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
        const QDateTime at = QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*last));
        // A grey reading three inches high reads as live across a room.
        staleLabel_->setText(view_ == View::Normal ? tr("last reading at %1").arg(at.toString("HH:mm:ss"))
                                                   : tr("NO METER\nlast reading at %1").arg(at.toString("HH:mm:ss")));
    }
    showReadings();
    showSwr();
}

void BNMeterPanel::showSwr() {
    const std::string label = model_->swrLabel();
    swrLabel_->setText(shownSwr(label));
    // An old reading claims no band, in colour or in words.
    const bool live = model_->isConnected();
    swrLabel_->setNote(live ? bandWord(label, model_->swrValue()) : QString());
    // Through the palette, and only when the band changes: a style sheet would restyle the label each time.
    const QColor colour = live ? swrColour(bandOf(label, model_->swrValue()))
                               : QApplication::palette().color(QPalette::PlaceholderText);
    if (swrLabel_->palette().color(QPalette::WindowText) != colour) {
        QPalette palette = swrLabel_->palette();
        palette.setColor(QPalette::WindowText, colour);
        swrLabel_->setPalette(palette);
    }
}

// The radio beside the meter, and the link it is known by: in every view,
// so a station display across the room says whether the radio transmits.
void BNMeterPanel::showRadio() {
    QStringList parts;
    if (const auto hertz = station_->frequency()) {
        parts << tr("%1 MHz").arg(QLocale().toString(static_cast<double>(*hertz) / 1e6, 'f', 3));
    }
    if (const auto band = station_->band()) parts << text(*band);
    if (const auto transmitting = station_->transmitting()) parts << (*transmitting ? tr("TX") : tr("RX"));
    const std::string link = station_->radioLink();
    const QString linkText = link == "rigctld connected" ? tr("rigctld connected")
                             : link == "rigctld lost"    ? tr("rigctld lost")
                             : link == "WSJT-X heard"    ? tr("WSJT-X heard")
                             : link == "WSJT-X not heard" ? tr("WSJT-X not heard")
                                                          : tr("no radio link");
    parts << linkText;
    radioLabel_->setText(parts.join(QStringLiteral("  ")));
    // Without a radio, the compact and full-screen views keep the room for the SWR.
    radioLabel_->setVisible(link != "none" || view_ == View::Normal);
    radioLabel_->setAccessibleName(tr("Radio: %1").arg(parts.join(QStringLiteral(", "))));
}

void BNMeterPanel::showVersion() {
    versionLabel_->setText(model_->version() ? tr("Meter version %1").arg(text(*model_->version()).trimmed()) : QString());
}

// Weeks of records say the antenna's SWR is creeping up: worth a look before it fails.
void BNMeterPanel::showDrift() {
    QStringList bands;
    for (const auto& band : station_->driftingBands()) bands << text(band);
    driftLabel_->setVisible(!bands.isEmpty());
    driftLabel_->setText(tr("SWR drift on %1: above its usual of the last 30 days. Is the antenna or the feed line changing?")
                             .arg(bands.join(QStringLiteral(", "))));
}
