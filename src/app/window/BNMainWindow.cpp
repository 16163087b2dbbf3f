#include "app/window/BNMainWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMenuBar>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

#include "app/window/BNQtImage.h"
#include "link/BNPortProblems.h"
#include "platform/UserDefaults.h"
#include "names/BNNames.h"

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

QString text(const std::string& s) { return QString::fromStdString(s); }

QComboBox* chooser(const QStringList& items, const QString& tip) {
    auto* box = new QComboBox;
    box->addItems(items);
    box->setToolTip(tip);
    return box;
}

void select(QComboBox* box, int index) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index);
}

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

void BNMainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    // Through close(), so quitting by the keyboard stores the port as closing the window does.
    quitAction_ = file->addAction("&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);
}

void BNPortComboBox::showPopup() {
    if (listPorts) {
        const QString current = currentText();
        const QSignalBlocker quiet(this);
        clear();
        addItems(listPorts());
        if (const int found = findText(current); found >= 0) setCurrentIndex(found);
    }
    QComboBox::showPopup();
}

BNMainWindow::BNMainWindow(ViewController& controller, QWidget* parent)
    : QMainWindow(parent), controller_(controller), model_(controller.displayModel()), link_(controller.serialControl()) {
    setWindowTitle("Brintle Control");
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(buildConnectionBar());
    layout->addWidget(buildMeterPanel());
    layout->addWidget(buildControls());
    layout->addWidget(buildLog(), 1);
    setCentralWidget(central);
    buildMenus();
    setMinimumSize(560, 620);
    resize(720, 780);

    bindModel();
    bindLink();
    textView_ = std::make_unique<BNQtTextView>(logView_);
    controller_.logging()->setTextView(textView_.get());
}

BNMainWindow::~BNMainWindow() {
    if (auto logging = controller_.logging()) logging->setTextView(nullptr);
    if (model_) model_->removeObserver(this);
    if (link_) link_->removeObserver(this);
}

QWidget* BNMainWindow::buildConnectionBar() {
    auto* bar = new QWidget;
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(0, 0, 0, 0);
    connectionIcon_ = new QLabel;
    connectionIcon_->setFixedSize(32, 32);
    stateLabel_ = new QLabel;
    QFont bold = stateLabel_->font();
    bold.setBold(true);
    stateLabel_->setFont(bold);
    portChooser_ = new BNPortComboBox;
    portChooser_->setMinimumContentsLength(24);
    portChooser_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portChooser_->setToolTip("The serial port of the meter; choose one to probe it");
    portChooser_->listPorts = [this] {
        QStringList ports;
        for (const auto& port : link_->serialPortList().value_or(std::vector<std::string>{})) ports << text(port);
        return ports;
    };
    connect(portChooser_, &QComboBox::activated, this,
            [this](int index) { link_->setSerialPort(portChooser_->itemText(index).toStdString()); });
    auto* portLabel = new QLabel("&Port:");
    portLabel->setBuddy(portChooser_);
    scanButton_ = new QPushButton("&Scan");
    scanButton_->setToolTip("Probe every serial port for the meter");
    connect(scanButton_, &QPushButton::clicked, this, [this] { link_->scanAllSerialPorts(scanButton_); });
    problemLabel_ = new QLabel;
    problemLabel_->setWordWrap(true);
    problemLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problemLabel_->setStyleSheet("color: #d23c3c;");
    problemLabel_->hide();

    grid->addWidget(connectionIcon_, 0, 0);
    grid->addWidget(stateLabel_, 0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(portLabel, 0, 2);
    grid->addWidget(portChooser_, 0, 3);
    grid->addWidget(scanButton_, 0, 4);
    grid->addWidget(problemLabel_, 1, 0, 1, 5);
    return bar;
}

QWidget* BNMainWindow::buildMeterPanel() {
    auto* panel = new QGroupBox("Meter");
    auto* grid = new QGridLayout(panel);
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
    grid->addWidget(swrCaption, 2, 0);
    grid->addWidget(swrLabel_, 2, 1);
    grid->addWidget(versionLabel_, 2, 2, Qt::AlignRight | Qt::AlignBottom);
    grid->setColumnStretch(1, 1);
    return panel;
}

QWidget* BNMainWindow::buildControls() {
    auto* box = new QGroupBox("Meter settings");
    auto* grid = new QGridLayout(box);
    const QStringList measures{"Average", "Peak"};
    const QStringList rates{"Slow", "Medium", "Fast"};

    automaticRanging_ = new QCheckBox("&Automatic ranging");
    automaticRanging_->setToolTip("Let the meter choose its range by itself");
    rangeChooser_ = chooser({"1.4 W", "14 W", "140 W"}, "The fixed range used when automatic ranging is off");
    ledType_ = chooser(measures, "What the meter's LED bar shows");
    serialType_ = chooser(measures, "What the meter reports on the serial line");
    ledDecay_ = chooser(rates, "How fast the LED bar falls back");
    rangeDrop_ = chooser(rates, "How fast automatic ranging steps down");
    writeToFlash_ = new QCheckBox("&Write settings to flash");
    writeToFlash_->setToolTip("Save every settings change in the meter, so it keeps it when switched off");
    interval_ = chooser({}, "How often the meter is asked for its readings");
    loggingLevel_ = chooser({"0 – essentials", "1 – failures", "2 – events", "3 – every command"},
                            "How much the log below records");

    const std::pair<const char*, QWidget*> rows[] = {
        {"&Range:", rangeChooser_},       {"&LED display:", ledType_},       {"Serial &output:", serialType_},
        {"LED &decay:", ledDecay_},       {"Range dro&p:", rangeDrop_},      {"Poll &every:", interval_},
        {"Log le&vel:", loggingLevel_},
    };
    grid->addWidget(automaticRanging_, 0, 0, 1, 2);
    grid->addWidget(writeToFlash_, 0, 2, 1, 2);
    int index = 0;
    for (const auto& [caption, widget] : rows) {
        auto* label = new QLabel(caption);
        label->setBuddy(widget);
        const int row = 1 + index / 2;
        const int column = (index % 2) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(widget, row, column + 1);
        ++index;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    connect(automaticRanging_, &QCheckBox::toggled, this, [this](bool on) {
        defaults().setObject(on, kBNSettingAutomaticRanging);
        rangeChooser_->setEnabled(!on);
    });
    connect(writeToFlash_, &QCheckBox::toggled, this, [](bool on) { defaults().setObject(on, kBNSettingWriteSettingsToFlash); });
    connect(rangeChooser_, &QComboBox::activated, this, [this](int i) { model_->setCurrentRange(i); });
    connect(ledType_, &QComboBox::activated, this, [this](int i) { model_->setLedType(i); });
    connect(serialType_, &QComboBox::activated, this, [this](int i) { model_->setSerialType(i); });
    connect(ledDecay_, &QComboBox::activated, this, [this](int i) { model_->setLedDecayRate(i); });
    connect(rangeDrop_, &QComboBox::activated, this, [this](int i) { model_->setRangeDropRate(i); });
    connect(interval_, &QComboBox::activated, this, [](int i) { defaults().setObject(i + 1, kBNSettingUpdateIntervalIndex); });
    connect(loggingLevel_, &QComboBox::activated, this, [](int i) { defaults().setObject(i, kBNSettingLoggingLevel); });
    return box;
}

QWidget* BNMainWindow::buildLog() {
    auto* box = new QGroupBox("Log");
    auto* layout = new QVBoxLayout(box);
    logView_ = new QPlainTextEdit;
    logView_->setReadOnly(true);
    logView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    logView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    logView_->setMinimumHeight(120);
    clearButton_ = new QPushButton("&Clear log");
    clearButton_->setToolTip("Delete the log file and empty this view");
    connect(clearButton_, &QPushButton::clicked, this, [this] { controller_.logging()->clearLogFile(clearButton_); });
    layout->addWidget(logView_);
    layout->addWidget(clearButton_, 0, Qt::AlignRight);
    return box;
}

void BNMainWindow::bindModel() {
    const auto on = [this](const char* key, void (BNMainWindow::*refresh)()) {
        model_->addObserver(this, key, [this, refresh](platform::ChangeKind kind, const std::string&) {
            if (kind == platform::ChangeKind::Did) (this->*refresh)();
        });
    };
    for (const char* key : {kBNPropertyForwardValueLabel, kBNPropertyReverseValueLabel}) on(key, &BNMainWindow::showReadings);
    for (const char* key : {kBNPropertyForwardMaxLabel, kBNPropertyForwardMinLabel, kBNPropertyReverseMaxLabel, kBNPropertyReverseMinLabel, kBNPropertyForwardMidLabel,
                            kBNPropertyReverseMidLabel}) {
        on(key, &BNMainWindow::showScales);
    }
    on(kBNPropertySwrLabel, &BNMainWindow::showSwr);
    on(kBNPropertyVersion, &BNMainWindow::showSettings);
    for (const char* key : {kBNPropertyCurrentRange, kBNPropertyLedType, kBNPropertySerialType, kBNPropertyLedDecayRate, kBNPropertyRangeDropRate}) {
        on(key, &BNMainWindow::showSettings);
    }
    on(kBNPropertyConnectedImage, &BNMainWindow::showConnection);

    QStringList titles;
    for (const auto& title : {model_->updateIndexInterval_0(), model_->updateIndexInterval_1(),
                              model_->updateIndexInterval_2(), model_->updateIndexInterval_3(),
                              model_->updateIndexInterval_4()}) {
        if (!title.empty()) titles << text(title) + " s";
    }
    interval_->addItems(titles);
    select(interval_, static_cast<int>(defaults().integerForKey(kBNSettingUpdateIntervalIndex)) - 1);
    select(loggingLevel_, static_cast<int>(std::clamp<std::int64_t>(defaults().integerForKey(kBNSettingLoggingLevel), 0, 3)));
    {
        const QSignalBlocker quietRanging(automaticRanging_);
        const QSignalBlocker quietFlash(writeToFlash_);
        automaticRanging_->setChecked(defaults().boolForKey(kBNSettingAutomaticRanging));
        writeToFlash_->setChecked(defaults().boolForKey(kBNSettingWriteSettingsToFlash));
    }
    rangeChooser_->setEnabled(!automaticRanging_->isChecked());

    showReadings();
    showScales();
    showSwr();
    showSettings();
    showConnection();
}

void BNMainWindow::bindLink() {
    link_->addObserver(this, kBNPropertySerialControlState, [this](platform::ChangeKind kind, const std::string&) {
        if (kind == platform::ChangeKind::Did) showLinkState();
    });
    link_->addObserver(this, kBNPropertySerialPort, [this](platform::ChangeKind kind, const std::string&) {
        if (kind == platform::ChangeKind::Did) showLinkState();
    });
    previousLinkState_ = link_->serialControlState();
    showLinkState();
}

void BNMainWindow::showReadings() {
    forwardMeter_->setReading(model_->forwardValue(), text(model_->forwardValueLabel()));
    reverseMeter_->setReading(model_->reverseValue(), text(model_->reverseValueLabel()));
}

void BNMainWindow::showScales() {
    forwardMeter_->setScale(model_->forwardMinValue(), model_->forwardMaxValue(), text(model_->forwardMinLabel()),
                            text(model_->forwardMidLabel()), text(model_->forwardMaxLabel()));
    reverseMeter_->setScale(model_->reverseMinValue(), model_->reverseMaxValue(), text(model_->reverseMinLabel()),
                            text(model_->reverseMidLabel()), text(model_->reverseMaxLabel()));
}

void BNMainWindow::showSwr() {
    const std::string label = model_->swrLabel();
    swrLabel_->setText(text(label));
    // Through the palette, and only when the band changes: a style sheet would restyle the label each time.
    const QColor colour = swrColour(label, model_->swrValue());
    if (swrLabel_->palette().color(QPalette::WindowText) != colour) {
        QPalette palette = swrLabel_->palette();
        palette.setColor(QPalette::WindowText, colour);
        swrLabel_->setPalette(palette);
    }
}

void BNMainWindow::showSettings() {
    versionLabel_->setText(model_->version() ? "Meter version " + text(*model_->version()).trimmed() : QString());
    select(rangeChooser_, model_->currentRange());
    select(ledType_, model_->ledType());
    select(serialType_, model_->serialType());
    select(ledDecay_, model_->ledDecayRate());
    select(rangeDrop_, model_->rangeDropRate());
}

void BNMainWindow::showConnection() {
    const auto* image = dynamic_cast<const BNQtImage*>(model_->connectedImage().get());
    connectionIcon_->setPixmap(image != nullptr ? image->icon().pixmap(32, 32) : QPixmap());
    connectionIcon_->setToolTip(image != nullptr ? text(image->name()) : QString());
}

void BNMainWindow::showLinkState() {
    const std::int32_t state = link_->serialControlState();
    const QString port = text(link_->serialPort());
    // Ready and awaiting a reply alternate at every exchange and look alike.
    const bool connected = state >= BNSerialControlStateReady;
    if (connected && previousLinkState_ >= BNSerialControlStateReady && port == shownPort_) {
        previousLinkState_ = state;
        return;
    }
    shownPort_ = port;
    switch (state) {
        case BNSerialControlStateScanning: stateLabel_->setText("Looking for the meter… " + port); break;
        case BNSerialControlStateDisconnected: stateLabel_->setText("No meter connected"); break;
        default: stateLabel_->setText("Connected on " + port); break;
    }
    if (state != previousLinkState_) {
        if (state == BNSerialControlStateScanning || state == BNSerialControlStateReady) {
            problemLabel_->hide();
        } else if (state == BNSerialControlStateDisconnected) {
            const bool lost = previousLinkState_ == BNSerialControlStateReady ||
                              previousLinkState_ == BNSerialControlStateAwaitingResponse;
            problemLabel_->setText(lost ? "The meter stopped answering. Check its cable and power, then press Scan."
                                        : text(BNDescribeScanFailures(link_->scanFailures())));
            problemLabel_->show();
        }
        previousLinkState_ = state;
    }
    if (!port.isEmpty() && portChooser_->findText(port) < 0) portChooser_->addItem(port);
    if (!port.isEmpty()) select(portChooser_, portChooser_->findText(port));
}
