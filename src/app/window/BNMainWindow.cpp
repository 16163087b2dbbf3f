// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNMainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "app/BNCommandLine.h"
#include "app/window/BNAccessibility.h"
#include "app/window/BNKeyboardMap.h"
#include "app/window/BNBandsDialog.h"
#include "app/window/BNQsosDialog.h"
#include "app/window/BNSteadyScrollArea.h"
#include "app/window/BNWidgetHelpers.h"
#include "names/BNNames.h"
#include "platform/UserDefaults.h"
#include "platform/XdgPaths.h"

namespace {

// Assembles the main window's rooms and menus around the controller's model, link and station, and
// switches them between the normal, compact and full-screen views. The checked states of the view
// actions hold the current view: handlers change them, and showView() turns them into visible and
// hidden rooms. Changes in the station drive the recording display through observers, while the
// view, geometry, history span and recording file are kept in the settings store. Construction
// depends on its order: rooms, then menus, then the stored checks, then the view, and only then
// the size.
platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Runs parallel to the four chooser entries in buildHistoryPanel(), whose loop also counts to 4,
// so a new span has to be added in all three places.
constexpr int kHistoryMinutes[] = {1, 5, 15, 60};
const char* const kWebsite = "https://brintle.org/control";

}  // namespace

// Each step reads what the earlier ones made: showView() needs the rooms and the actions, and
// fitToRooms() needs to know which rooms are shown. The station's observers come last, because
// showRecording() uses recordingIndicator_.
BNMainWindow::BNMainWindow(ViewController& controller, QWidget* parent) : QMainWindow(parent), controller_(controller) {
    BNAccessibility::install();
    // Qt adds the application's name after a title of our own: "amp — Brintle Control".
    const auto& profile = platform::XdgPaths::profile();
    setWindowTitle(profile ? QString::fromStdString(*profile) : QString("Brintle Control"));
    connectionBar_ = new BNConnectionBar(controller.displayModel(), controller.serialControl(), controller.reconnection());
    meterPanel_ = new BNMeterPanel(controller.displayModel(), controller.station());
    settingsPanel_ = new BNMeterSettingsPanel(controller.displayModel());
    // There may be no reconnection object at all, and an empty problem text means there is nothing
    // to report.
    if (const BNReconnection* reconnection = controller.reconnection(); reconnection && !reconnection->replugProblem().empty()) {
        settingsPanel_->showReconnectUnavailable(reconnection->replugProblem());
    }
    logPanel_ = new BNLogPanel(controller.logging());
    historyPanel_ = buildHistoryPanel();
    // Settings and log share one place, so the whole window fits a small (800x480) screen.
    lowerRooms_ = new QTabWidget;
    alarmPanel_ = new BNAlarmSettingsPanel;
    tripPanel_ = new BNTripSettingsPanel;
    tripPanel_->setStation(controller.station());
    // The element type is spelled out because the three pointers have different classes, from
    // which no common list type can be deduced.
    for (QGroupBox* room : std::initializer_list<QGroupBox*>{settingsPanel_, tripPanel_, logPanel_}) {
        room->setTitle({});  // the tab names them
    }
    lowerRooms_->addTab(settingsPanel_, tr("&Meter settings"));
    lowerRooms_->addTab(alarmPanel_, tr("&Alarm and peaks"));
    // A room of its own: every control of the trip has its own mnemonic there.
    lowerRooms_->addTab(tripPanel_, tr("Tri&p"));
    lowerRooms_->addTab(logPanel_, tr("Lo&g"));
    rooms_ = new QWidget;
    auto* layout = new QVBoxLayout(rooms_);
    layout->addWidget(connectionBar_);
    layout->addWidget(meterPanel_);
    layout->addWidget(historyPanel_, 1);
    layout->addWidget(lowerRooms_, 1);
    // On a screen smaller than the rooms (800x480, or a large scale factor) they scroll instead of going off screen.
    scrollArea_ = new BNSteadyScrollArea;
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setWidget(rooms_);
    setCentralWidget(scrollArea_);
    buildMenus();
    // Setting the checks here does not run the actions' handlers, which answer to triggered, so
    // nothing is written back to the store and showView() has to be called below.
    historyAction_->setChecked(defaults().boolForKey(kBNSettingWindowHistory));
    compactAction_->setChecked(defaults().boolForKey(kBNSettingWindowCompact));
    showView();
    fitToRooms();
    // A remembered geometry replaces the fitted size; without one, the size from fitToRooms()
    // stands.
    if (const auto geometry = defaults().stringForKey(kBNSettingWindowGeometry)) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*geometry)));
    }
    // The frame is not known yet, so this works with an assumed one; showEvent() and event()
    // repeat the check later.
    keepOnScreen();
    recordingIndicator_ = new QLabel;
    recordingIndicator_->hide();
    statusBar()->addPermanentWidget(recordingIndicator_);
    controller_.station()->addDidChangeObserver(this, kBNPropertyRecording, [this] { showRecording(); });
    // The cycle's line is written after its history sample: counted on the next turn.
    controller_.station()->addDidChangeObserver(this, kBNPropertyHistory, [this] {
        // The pending check keeps one delayed count at a time, so several history changes in the
        // same turn lead to a single update.
        if (controller_.station()->isRecording() && !countLines_.isPending()) {
            countLines_ = platform::RunLoop::main().performAfterDelay(0.0, [this] { showRecordedLines(); });
        }
    });
}

// Both observers capture this window, so they have to be gone before it is.
BNMainWindow::~BNMainWindow() {
    if (const auto& station = controller_.station()) station->removeObserver(this);
}

void BNMainWindow::closeEvent(QCloseEvent* event) {
    // A name without a suffix names no format: PNG then.
    const char* format = QFileInfo(screenshotPath_).suffix().isEmpty() ? "PNG" : nullptr;
    // An empty path means no picture was asked for. A failed save is only reported on stderr, and
    // the window closes all the same.
    if (!screenshotPath_.isEmpty() && !grab().save(screenshotPath_, format)) {
        std::fprintf(stderr, "brintle-control: cannot save the screenshot to %s\n", screenshotPath_.toLocal8Bit().constData());
    }
    // Full screen is for this session: the next start opens as a window.
    if (!isFullScreen()) defaults().setObject(saveGeometry().toBase64().toStdString(), kBNSettingWindowGeometry);
    QMainWindow::closeEvent(event);
}

// Each showing starts the frame check afresh: the position is corrected now with what is known,
// and the cleared flag lets event() correct it once more when the real frame appears.
void BNMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    framedOnScreen_ = false;
    keepOnScreen();
}

// Full screen by the window manager's own key is the station display too.
void BNMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only a change that did not come through setFullScreen() gets past this test. That method
    // checks the action before it changes the window state, so the two already agree here.
    // Minimizing or maximizing a normal window also leaves them equal.
    if (event->type() == QEvent::WindowStateChange && isFullScreen() != fullScreenAction_->isChecked()) {
        fullScreenAction_->setChecked(isFullScreen());
        leaveFullScreenAction_->setEnabled(isFullScreen());
        showView();
    }
}

// The window manager's frame is known only once it has framed the window,
// which it tells by moving it: then the whole frame is kept on screen.
bool BNMainWindow::event(QEvent* event) {
    // The base class goes first, so the geometry compared below is up to date. As long as
    // frameGeometry() equals geometry(), there is no frame yet and the check waits for a later
    // event.
    const bool handled = QMainWindow::event(event);
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && !framedOnScreen_ && isVisible() &&
        frameGeometry() != geometry()) {
        // Set before keepOnScreen(), whose own resize and move can bring further events here; with
        // the flag still false they would enter this branch again.
        framedOnScreen_ = true;
        keepOnScreen();
    }
    return handled;
}

// The handlers passed to addAction() are connected to triggered, so they run when the user picks
// an action and not when code calls setChecked(). Code that changes a check must therefore call
// showView() itself.
void BNMainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    // One action both starts and stops. The station's state decides at the moment of the trigger,
    // and showRecording() keeps the action's text in step with it.
    recordAction_ = file->addAction(tr("&Record…"), QKeySequence(Qt::CTRL | Qt::Key_R), this, [this] {
        if (controller_.station()->isRecording()) {
            controller_.station()->stopRecording();
        } else {
            chooseRecording();
        }
    });
    file->addSeparator();
    // Through close(), so quitting by the keyboard stores the port as closing the window does.
    quitAction_ = file->addAction(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    compactAction_ = view->addAction(tr("&Compact"), QKeySequence(Qt::CTRL | Qt::Key_M), this, [this](bool on) {
        defaults().setObject(on, kBNSettingWindowCompact);
        setCompact(on);
    });
    compactAction_->setCheckable(true);
    historyAction_ = view->addAction(tr("&History"), QKeySequence(Qt::CTRL | Qt::Key_H), this, [this](bool on) {
        defaults().setObject(on, kBNSettingWindowHistory);
        showView();
    });
    historyAction_->setCheckable(true);
    fullScreenAction_ = view->addAction(tr("&Full screen"), this, [this](bool on) { setFullScreen(on); });
    bandsAction_ = view->addAction(tr("&Bands…"), this, [this] { showBands(); });
    qsosAction_ = view->addAction(tr("&QSOs…"), this, [this] { showQsos(); });
    fullScreenAction_->setShortcut(QKeySequence(Qt::Key_F11));
    fullScreenAction_->setCheckable(true);
    leaveFullScreenAction_ = new QAction(tr("Leave full screen"), this);
    leaveFullScreenAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    // Enabled only in full screen, so that Escape stays free for other uses the rest of the time.
    leaveFullScreenAction_->setEnabled(false);
    connect(leaveFullScreenAction_, &QAction::triggered, this, [this] { setFullScreen(false); });
    auto* openMenuBar = new QAction(tr("Open the menu bar"), this);
    openMenuBar->setShortcut(QKeySequence(Qt::Key_F10));
    connect(openMenuBar, &QAction::triggered, this, [this] {
        // Full screen hides the menu bar, and the key then does nothing. value(0) gives a null
        // action for an empty menu bar instead of reading past the list.
        if (menuBar()->isVisible()) menuBar()->setActiveAction(menuBar()->actions().value(0));
    });
    // Their shortcuts work while the menu bar is hidden, full screen.
    addActions({compactAction_, historyAction_, fullScreenAction_, leaveFullScreenAction_, quitAction_, recordAction_,
                openMenuBar});

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    keyboardShortcutsAction_ = help->addAction(tr("&Keyboard shortcuts"), this, [this] { showKeyboardShortcuts(); });
    help->addSeparator();
    help->addAction(tr("&About Brintle Control"), this, [this] { showAbout(); });
    help->addAction(tr("About &Qt"), this, [this] { QMessageBox::aboutQt(this); });
}

// The box is made without a parent; the constructor's layout hands it to rooms_, which then owns
// it with all its contents.
QWidget* BNMainWindow::buildHistoryPanel() {
    auto* box = new QGroupBox(tr("History"));
    auto* layout = new QVBoxLayout(box);
    historyChart_ = new BNHistoryChart(controller_.station());
    historyChart_->setAccessibleName(tr("History chart"));
    auto* controls = new QHBoxLayout;
    auto* span = bnwindow::chooser({tr("1 min"), tr("5 min"), tr("15 min"), tr("60 min")}, tr("How far back the chart reaches"));
    const auto minutes = defaults().integerForKey(kBNSettingHistoryMinutes);
    // A stored value outside the table, such as 10, matches nothing and leaves the chooser on its
    // present entry. The chart's span is then read back from the chooser, so the two agree either
    // way.
    for (int i = 0; i < 4; ++i) {
        if (kHistoryMinutes[i] == minutes) bnwindow::select(span, i);
    }
    historyChart_->setMinutes(kHistoryMinutes[span->currentIndex()]);
    // activated is sent only for a choice by the user, so selecting the stored span above does not
    // write it again.
    connect(span, &QComboBox::activated, this, [this](int i) {
        defaults().setObject(kHistoryMinutes[i], kBNSettingHistoryMinutes);
        historyChart_->setMinutes(kHistoryMinutes[i]);
    });
    auto* spanCaption = new QLabel(tr("Spa&n:"));
    spanCaption->setBuddy(span);
    auto* pause = new QCheckBox(tr("Free&ze"));
    pause->setToolTip(tr("Hold the chart still to look at it; recording goes on"));
    connect(pause, &QCheckBox::toggled, this, [this](bool on) { historyChart_->setPaused(on); });
    auto* legend = new QLabel(QString("<span style='color:#2a7fd4'>■</span> %1  <span style='color:#d08a00'>■</span> %2  "
                                      "<span style='color:#d23c3c'>■</span> %3")
                                  .arg(tr("forward"), tr("reverse (W, left)"), tr("SWR (right)")));
    controls->addWidget(legend, 1);
    controls->addWidget(spanCaption);
    controls->addWidget(span);
    controls->addWidget(pause);
    layout->addWidget(historyChart_, 1);
    layout->addLayout(controls);
    return box;
}

// Never a folder that is not there (many homes have no Documents): the
// dialog would open somewhere else without saying so.
QString BNMainWindow::recordingStart(const std::optional<std::string>& remembered) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = QDir(documents).exists() ? documents : QDir::homePath();
    if (!remembered || remembered->empty()) return folder;
    const QFileInfo file(bnwindow::text(*remembered));
    // If /logs/amp.csv is remembered and /logs still exists, that path is offered whole. If /logs
    // is gone, only the name is kept, and amp.csv is offered in the documents or home folder.
    return file.dir().exists() ? file.filePath() : QDir(folder).filePath(file.fileName());
}

// The suffix is whatever follows the last dot: "amp" becomes "amp.csv", while "amp.txt" stays as
// it is.
QString BNMainWindow::recordingPathFor(const QString& chosen) {
    return QFileInfo(chosen).suffix().isEmpty() ? chosen + ".csv" : chosen;
}

void BNMainWindow::chooseRecording() {
    const QString start = recordingStart(defaults().stringForKey(kBNSettingRecordingFile));
    const QString path = QFileDialog::getSaveFileName(this, tr("Record to"), start, tr("CSV files (*.csv)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);  // appended, never replaced
    // A cancelled dialog returns an empty path, which leaves both the station and the remembered
    // file untouched.
    if (!path.isEmpty()) startRecording(recordingPathFor(path));
}

void BNMainWindow::startRecording(const QString& path) {
    // Stored before the station is asked to start, so the name is offered again next time even if
    // the start fails.
    defaults().setObject(path.toStdString(), kBNSettingRecordingFile);
    controller_.station()->startRecording(path.toStdString());
    showRecording();
}

// Brings the view, the line counter, the menu text and the status message in line with the
// station. The message has three cases: recording, with the reason added if it is paused; stopped
// with an error, which stays readable; and stopped without one, which clears the message. The
// recording path is optional and is dereferenced only while recording.
void BNMainWindow::showRecording() {
    const auto& station = *controller_.station();
    showView();  // the status bar shows while recording, in every view
    showRecordedLines();
    recordAction_->setText(station.isRecording() ? tr("Stop &recording") : tr("&Record…"));
    if (station.isRecording()) {
        const std::string problem = station.recordingProblem();
        const QString path = bnwindow::text(*station.recordingPath());
        // Both values go into one arg() call, which fills the placeholders in a single pass, so a
        // "%2" inside the path is not replaced by the problem text.
        statusBar()->showMessage(problem.empty() ? tr("Recording to %1").arg(path)
                                                 : tr("Recording to %1 paused: %2").arg(path, bnwindow::text(problem)));
    } else if (!station.recordingError().empty()) {
        statusBar()->showMessage(bnwindow::text(station.recordingError()));
    } else {
        statusBar()->clearMessage();
    }
}

void BNMainWindow::showRecordedLines() {
    const auto& station = *controller_.station();
    recordingIndicator_->setVisible(station.isRecording());
    // Without a recording there may be no path to read, so the method ends once the indicator is
    // hidden.
    if (!station.isRecording()) return;
    const QString path = bnwindow::text(*station.recordingPath());
    // The label's text is HTML, so a file named "a<b.csv" has to be escaped or part of its name
    // would be taken for a tag.
    const QString name = QFileInfo(path).fileName().toHtmlEscaped();
    const std::size_t lines = station.recordedLines();
    const QString text = lines == 1 ? tr("<span style='color:#d23c3c'>●</span> %1: 1 line").arg(name)
                                    : tr("<span style='color:#d23c3c'>●</span> %1: %2 lines").arg(name).arg(lines);
    if (text != recordingIndicator_->text()) recordingIndicator_->setText(text);
    recordingIndicator_->setToolTip(tr("Recording to %1").arg(path));
}

// Coming from the menu, the action is already checked and setChecked() changes nothing; for other
// callers it brings the check in line. showView() has to precede fitToRooms(), whose size depends
// on which rooms are visible.
void BNMainWindow::setCompact(bool compact) {
    compactAction_->setChecked(compact);
    showView();
    // No blank bands: the window shrinks to the meters, and grows back to the rooms.
    if (!isFullScreen() && !isMaximized()) fitToRooms();
}

// The actions are set first because showView() reads them, and because changeEvent() compares them
// with the window state once that changes.
void BNMainWindow::setFullScreen(bool fullScreen) {
    fullScreenAction_->setChecked(fullScreen);
    leaveFullScreenAction_->setEnabled(fullScreen);
    // The window is already in the wanted state, so only the view is refreshed; what was
    // remembered about maximizing is kept.
    if (fullScreen == isFullScreen()) return showView();
    if (fullScreen) {
        // Has to be read before showFullScreen(), which clears the maximized state. Leaving full
        // screen uses it to return to the same kind of window.
        maximizedBeforeFullScreen_ = isMaximized();
        showView();
        showFullScreen();
    } else {
        showView();
        if (maximizedBeforeFullScreen_) {
            showMaximized();
        } else {
            showNormal();
        }
    }
}

// Which rooms each view shows: the compact view only the meters; full screen
// the meters and the connection, as a station display; the normal view all
// the rooms chosen.
void BNMainWindow::showView() {
    const bool fullScreen = fullScreenAction_->isChecked();
    // Full screen wins over compact. With both checked, the connection bar shows as on a station
    // display, and since the compact check is left alone, leaving full screen brings the compact
    // view back.
    const bool compact = compactAction_->isChecked() && !fullScreen;
    const bool normal = !compact && !fullScreen;
    meterPanel_->setView(fullScreen ? BNMeterPanel::View::FullScreen
                                    : compact ? BNMeterPanel::View::Compact : BNMeterPanel::View::Normal);
    connectionBar_->setVisible(!compact);
    // The History check is kept while another view hides the chart, so the chart returns with the
    // normal view if it was chosen.
    historyPanel_->setVisible(normal && historyAction_->isChecked());
    lowerRooms_->setVisible(normal);
    menuBar()->setVisible(!fullScreen);
    statusBar()->setVisible(normal || controller_.station()->isRecording());
    // Filling views stretch the meters; the normal view keeps them at their height.
    static_cast<QVBoxLayout*>(rooms_->layout())->setStretchFactor(meterPanel_, normal ? 0 : 1);
}

// The largest size the window may have without its frame. On an 800x480 area with the assumed 2x32
// frame this is 798x448. With no screen at all, Qt's largest widget size stands in for no limit.
QSize BNMainWindow::availableClientSize() const {
    const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (shown == nullptr) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // The frame is the window manager's; before the window is mapped, assume a usual title bar.
    QSize frame = frameGeometry().size() - geometry().size();
    // A frame without width or without height counts as empty, so 0x30 becomes 2x32, whereas a
    // visible window with a 10x40 frame keeps its real numbers.
    if (!isVisible() || frame.isEmpty()) frame = frame.expandedTo(QSize(2, 32));
    return shown->availableGeometry().size() - frame;
}

void BNMainWindow::fitToRooms() {
    // Rooms just shown or hidden count in the size hint only after the layout has been brought up
    // to date.
    rooms_->layout()->activate();
    const int bars = (menuBar()->isVisible() ? menuBar()->sizeHint().height() : 0) +
                     (statusBar()->isVisible() ? statusBar()->sizeHint().height() : 0);
    QSize wanted = rooms_->sizeHint() + QSize(0, bars + meterPanel_->hiddenAlarmHeight());
    // The normal and full-screen views ask for at least 760 pixels in width; the compact view may
    // be as narrow as the meters allow.
    if (!compactAction_->isChecked()) wanted = wanted.expandedTo(QSize(760, 0));
    const QSize limit = availableClientSize();
    // Scrolling one way takes a scroll bar's room the other way.
    if (wanted.height() > limit.height()) wanted.rwidth() += scrollArea_->verticalScrollBar()->sizeHint().width();
    // With a limit of 798x448, rooms wanting 760x700 and a scroll bar 16 wide, the wanted size
    // grows to 776x700 and is then cut to 776x448, so no sideways scrolling is needed.
    resize(wanted.boundedTo(limit));
}

void BNMainWindow::keepOnScreen() {
    // In these states the window manager sets size and place, and a move or resize would work
    // against it.
    if (isFullScreen() || isMaximized()) return;
    const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (shown == nullptr) return;
    const QSize limit = availableClientSize();
    // The size is cut before the position is worked out, since a frame larger than the area could
    // not be placed wholly inside it.
    if (width() > limit.width() || height() > limit.height()) resize(size().boundedTo(limit));
    const QRect available = shown->availableGeometry();
    QRect frame = frameGeometry();
    if (available.contains(frame)) return;
    // QRect's right() is the last pixel inside, hence the + 1: in an area from 0 to 799, a frame
    // 400 wide at 600 moves to 799 - 400 + 1 = 400. The max() keeps the upper bound from falling
    // below the lower one, which std::clamp forbids; a frame that is too wide then starts at the
    // left edge.
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
    // For a top-level window move() takes the position of the frame, so the frame's corner is
    // passed and not the client area's.
    move(frame.topLeft());
}

void BNMainWindow::showKeyboardShortcuts() {
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Keyboard shortcuts"));
    auto* list = new QTreeWidget;
    list->setColumnCount(3);
    list->setHeaderLabels({tr("Keys"), tr("Action"), tr("Where")});
    list->setRootIsDecorated(false);
    list->setAccessibleName(tr("Keyboard shortcuts"));
    // The shortcuts are read from the window at each opening, so a text changed in the meantime,
    // such as that of the record action, is listed as it now stands.
    for (const auto& shortcut : BNKeyboardMap::of(*this)) {
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{shortcut.keys, shortcut.action, shortcut.where}));
    }
    list->sortItems(2, Qt::AscendingOrder);
    for (int column = 0; column < 3; ++column) list->resizeColumnToContents(column);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so it arrives as rejected and not as accepted.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.resize(QSize(520, 480).boundedTo(availableClientSize()));
    // Valid only while exec() runs. The list belongs to the dialog, which is destroyed at the end
    // of this method, so the pointer is cleared before that.
    keyboardShortcuts_ = list;
    dialog.exec();
    keyboardShortcuts_ = nullptr;
}

QString BNMainWindow::aboutText() const {
    const auto version = controller_.displayModel()->version();
    // The version comes from the meter and may be absent. It is trimmed and escaped because it is
    // placed inside HTML.
    const QString firmware = version ? bnwindow::text(*version).trimmed().toHtmlEscaped() : tr("not known yet");
    // All six values are filled in by one arg() call, so a percent sign in one of them is not
    // taken for a placeholder; %6 serves as both the link's target and its text. The first value
    // is the last word of kBNVersionText: "Name 1.2" would give "1.2".
    return QString("<h3>Brintle Control %1</h3><p>%2</p><p>%3</p><p>%4<br>%5</p><p><a href=\"%6\">%6</a></p>")
        .arg(QString(kBNVersionText).section(' ', -1), tr("Runs a Brintle RF power and SWR meter on a serial port."),
             tr("Meter firmware: %1").arg(firmware), tr("Copyright © 2026 The Brintle Control developers."),
             tr("Free software under the GNU General Public License, version 3 or later (GPL-3.0-or-later), with no warranty."), kWebsite);
}

void BNMainWindow::showAbout() { QMessageBox::about(this, tr("About Brintle Control"), aboutText()); }

// The dialog does not block the window, so it lives on the heap and deletes itself when closed.
// Nothing keeps a pointer to it, and a second call opens a second dialog.
void BNMainWindow::showQsos() {
    auto* dialog = new BNQsosDialog(controller_.qsoLog(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// Works as showQsos() does, but on the station; as the dialog's parent, this window also destroys
// one that is still open when it goes.
void BNMainWindow::showBands() {
    auto* dialog = new BNBandsDialog(controller_.station(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
