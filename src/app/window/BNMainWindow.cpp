#include "app/window/BNMainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "app/BNCommandLine.h"
#include "app/window/BNWidgetHelpers.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

constexpr int kHistoryMinutes[] = {1, 5, 15, 60};

}  // namespace

BNMainWindow::BNMainWindow(ViewController& controller, QWidget* parent) : QMainWindow(parent), controller_(controller) {
    setWindowTitle("Brintle Control");
    connectionBar_ = new BNConnectionBar(controller.displayModel(), controller.serialControl());
    meterPanel_ = new BNMeterPanel(controller.displayModel(), controller.station());
    settingsPanel_ = new BNMeterSettingsPanel(controller.displayModel());
    if (const BNReconnection* reconnection = controller.reconnection(); reconnection && !reconnection->replugProblem().empty()) {
        settingsPanel_->showReconnectUnavailable(reconnection->replugProblem());
    }
    logPanel_ = new BNLogPanel(controller.logging());
    historyPanel_ = buildHistoryPanel();
    // Settings and log share one place, so the whole window fits a small (800x480) screen.
    lowerRooms_ = new QTabWidget;
    settingsPanel_->setTitle({});  // the tab names them
    logPanel_->setTitle({});
    lowerRooms_->addTab(settingsPanel_, "Meter &settings");
    lowerRooms_->addTab(logPanel_, "&Log");
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(connectionBar_);
    layout->addWidget(meterPanel_);
    layout->addWidget(historyPanel_, 1);
    layout->addWidget(lowerRooms_, 1);
    setCentralWidget(central);
    buildMenus();
    resize(sizeHint().expandedTo(QSize(760, 0)));
    if (const auto geometry = defaults().stringForKey(kBNSettingWindowGeometry)) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*geometry)));
    }
    historyAction_->setChecked(defaults().boolForKey(kBNSettingWindowHistory));
    historyPanel_->setVisible(historyAction_->isChecked());
    compactAction_->setChecked(defaults().boolForKey(kBNSettingWindowCompact));
    setCompact(compactAction_->isChecked());
    controller_.station()->addDidChangeObserver(this, kBNPropertyRecording, [this] { showRecording(); });
}

BNMainWindow::~BNMainWindow() {
    if (const auto& station = controller_.station()) station->removeObserver(this);
}

void BNMainWindow::closeEvent(QCloseEvent* event) {
    // A name without a suffix names no format: PNG then.
    const char* format = QFileInfo(screenshotPath_).suffix().isEmpty() ? "PNG" : nullptr;
    if (!screenshotPath_.isEmpty() && !grab().save(screenshotPath_, format)) {
        std::fprintf(stderr, "brintle-control: cannot save the screenshot to %s\n", screenshotPath_.toLocal8Bit().constData());
    }
    defaults().setObject(saveGeometry().toBase64().toStdString(), kBNSettingWindowGeometry);
    QMainWindow::closeEvent(event);
}

void BNMainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    recordAction_ = file->addAction("&Record…", QKeySequence(Qt::CTRL | Qt::Key_R), this, [this] {
        if (controller_.station()->isRecording()) {
            controller_.station()->stopRecording();
        } else {
            chooseRecording();
        }
    });
    file->addSeparator();
    // Through close(), so quitting by the keyboard stores the port as closing the window does.
    quitAction_ = file->addAction("&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);

    QMenu* view = menuBar()->addMenu("&View");
    compactAction_ = view->addAction("&Compact", QKeySequence(Qt::CTRL | Qt::Key_M), this, [this](bool on) {
        defaults().setObject(on, kBNSettingWindowCompact);
        setCompact(on);
    });
    compactAction_->setCheckable(true);
    historyAction_ = view->addAction("&History", QKeySequence(Qt::CTRL | Qt::Key_H), this, [this](bool on) {
        defaults().setObject(on, kBNSettingWindowHistory);
        historyPanel_->setVisible(on);
    });
    historyAction_->setCheckable(true);

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&About Brintle Control", this, [this] { showAbout(); });
}

QWidget* BNMainWindow::buildHistoryPanel() {
    auto* box = new QGroupBox("History");
    auto* layout = new QVBoxLayout(box);
    historyChart_ = new BNHistoryChart(controller_.station());
    auto* controls = new QHBoxLayout;
    auto* span = bnwindow::chooser({"1 min", "5 min", "15 min", "60 min"}, "How far back the chart reaches");
    const auto minutes = defaults().integerForKey(kBNSettingHistoryMinutes);
    for (int i = 0; i < 4; ++i) {
        if (kHistoryMinutes[i] == minutes) bnwindow::select(span, i);
    }
    historyChart_->setMinutes(kHistoryMinutes[span->currentIndex()]);
    connect(span, &QComboBox::activated, this, [this](int i) {
        defaults().setObject(kHistoryMinutes[i], kBNSettingHistoryMinutes);
        historyChart_->setMinutes(kHistoryMinutes[i]);
    });
    auto* pause = new QCheckBox("&Pause");
    pause->setToolTip("Hold the chart still to look at it; recording goes on");
    connect(pause, &QCheckBox::toggled, this, [this](bool on) { historyChart_->setPaused(on); });
    auto* legend = new QLabel("<span style='color:#2a7fd4'>■</span> forward  <span style='color:#d08a00'>■</span> "
                              "reverse (W, left)  <span style='color:#d23c3c'>■</span> SWR (right)");
    controls->addWidget(legend, 1);
    controls->addWidget(span);
    controls->addWidget(pause);
    layout->addWidget(historyChart_, 1);
    layout->addLayout(controls);
    return box;
}

void BNMainWindow::chooseRecording() {
    const QString remembered = bnwindow::text(defaults().stringForKey(kBNSettingRecordingFile).value_or(""));
    const QString path = QFileDialog::getSaveFileName(this, "Record to", remembered, "CSV files (*.csv)", nullptr,
                                                      QFileDialog::DontConfirmOverwrite);  // appended, never replaced
    if (!path.isEmpty()) startRecording(path);
}

void BNMainWindow::startRecording(const QString& path) {
    defaults().setObject(path.toStdString(), kBNSettingRecordingFile);
    controller_.station()->startRecording(path.toStdString());
    showRecording();
}

void BNMainWindow::showRecording() {
    const auto& station = *controller_.station();
    recordAction_->setText(station.isRecording() ? "Stop &recording" : "&Record…");
    if (station.isRecording()) {
        const std::string problem = station.recordingProblem();
        statusBar()->showMessage("Recording to " + bnwindow::text(*station.recordingPath()) +
                                 (problem.empty() ? QString() : " paused: " + bnwindow::text(problem)));
    } else if (!station.recordingError().empty()) {
        statusBar()->showMessage(bnwindow::text(station.recordingError()));
    } else {
        statusBar()->clearMessage();
    }
}

void BNMainWindow::setCompact(bool compact) {
    // Only the meter: for a small screen across the room.
    lowerRooms_->setVisible(!compact);
    // The layout's own minimum: a room is never squeezed below what it needs to show.
    if (compact) resize(minimumSizeHint());
}

void BNMainWindow::showAbout() {
    const auto version = controller_.displayModel()->version();
    QMessageBox::about(this, "About Brintle Control",
                       QString("<b>%1</b><p>Runs a Brintle RF power and SWR meter on a serial port.</p>"
                               "<p>Meter firmware: %2</p>")
                           .arg(kBNVersionText, version ? bnwindow::text(*version).trimmed() : "not known yet"));
}
