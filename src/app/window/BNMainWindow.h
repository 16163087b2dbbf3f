// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>

#include <optional>
#include <string>

#include "app/window/BNAlarmSettingsPanel.h"
#include "app/window/BNTripSettingsPanel.h"
#include "app/window/BNConnectionBar.h"
#include "app/window/BNHistoryChart.h"
#include "app/window/BNLogPanel.h"
#include "app/window/BNMeterPanel.h"
#include "app/window/BNMeterSettingsPanel.h"
#include "app/window/ViewController.h"
#include "platform/RunLoop.h"

// The one window: the connection bar, the meter panel, the history chart,
// the meter settings and the log, each a room of its own that follows the
// model, the link or the station, and the menus. It remembers its size,
// position and view in the settings store.
class BNMainWindow : public QMainWindow {
    Q_DECLARE_TR_FUNCTIONS(BNMainWindow)

public:
    explicit BNMainWindow(ViewController& controller, QWidget* parent = nullptr);
    ~BNMainWindow() override;
    // Saves a picture of the window to `path` as it closes, however it is closed.
    void setScreenshotPath(QString path) { screenshotPath_ = std::move(path); }

    BNConnectionBar* connectionBar() const { return connectionBar_; }
    BNMeterPanel* meterPanel() const { return meterPanel_; }
    BNMeterSettingsPanel* settingsPanel() const { return settingsPanel_; }
    BNAlarmSettingsPanel* alarmPanel() const { return alarmPanel_; }
    BNTripSettingsPanel* tripPanel() const { return tripPanel_; }
    QAction* bandsAction() const { return bandsAction_; }
    // View > Bands: the band records' table and chart, in a window of their own.
    void showBands();
    QAction* qsosAction() const { return qsosAction_; }
    // View > QSOs: the last QSOs with their measured power, in a window of their own.
    void showQsos();
    QTabWidget* lowerRooms() const { return lowerRooms_; }
    BNLogPanel* logPanel() const { return logPanel_; }
    BNHistoryChart* historyChart() const { return historyChart_; }
    QWidget* historyPanel() const { return historyPanel_; }
    QAction* quitAction() const { return quitAction_; }
    QAction* compactAction() const { return compactAction_; }
    QAction* historyAction() const { return historyAction_; }
    QAction* fullScreenAction() const { return fullScreenAction_; }
    // The list of Help > Keyboard shortcuts while it is open.
    QTreeWidget* keyboardShortcutsList() const { return keyboardShortcuts_; }
    QAction* recordAction() const { return recordAction_; }
    QAction* keyboardShortcutsAction() const { return keyboardShortcutsAction_; }

    // Help > About: the version, the meter's firmware, copyright, licence and website.
    QString aboutText() const;

    // Records to `path` (what File > Record... does once a file is chosen).
    void startRecording(const QString& path);
    // While recording: a red dot, the file's name and the lines written, beside the status bar's messages.
    QLabel* recordingIndicator() const { return recordingIndicator_; }
    // Where File > Record... opens: the remembered file, else the documents folder.
    static QString recordingStart(const std::optional<std::string>& remembered);
    // The chosen name, with ".csv" when it has no suffix.
    static QString recordingPathFor(const QString& chosen);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    QWidget* buildHistoryPanel();
    void chooseRecording();
    void showRecording();
    void showRecordedLines();
    void setCompact(bool compact);
    void setFullScreen(bool fullScreen);
    void showView();
    // The size that shows the rooms whole, within the screen.
    void fitToRooms();
    // Within the screen's available area, however large the remembered geometry.
    void keepOnScreen();
    QSize availableClientSize() const;
    void showAbout();
    void showKeyboardShortcuts();

    ViewController& controller_;
    BNConnectionBar* connectionBar_ = nullptr;
    BNMeterPanel* meterPanel_ = nullptr;
    BNMeterSettingsPanel* settingsPanel_ = nullptr;
    BNAlarmSettingsPanel* alarmPanel_ = nullptr;
    BNTripSettingsPanel* tripPanel_ = nullptr;
    QAction* bandsAction_ = nullptr;
    QAction* qsosAction_ = nullptr;
    BNLogPanel* logPanel_ = nullptr;
    BNHistoryChart* historyChart_ = nullptr;
    QWidget* historyPanel_ = nullptr;
    QTabWidget* lowerRooms_ = nullptr;
    QWidget* rooms_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* compactAction_ = nullptr;
    QAction* historyAction_ = nullptr;
    QAction* fullScreenAction_ = nullptr;
    QAction* leaveFullScreenAction_ = nullptr;
    bool maximizedBeforeFullScreen_ = false;
    // Whether the window was kept on screen once the window manager had framed it.
    bool framedOnScreen_ = false;
    QAction* recordAction_ = nullptr;
    QAction* keyboardShortcutsAction_ = nullptr;
    QString screenshotPath_;
    QTreeWidget* keyboardShortcuts_ = nullptr;
    QLabel* recordingIndicator_ = nullptr;
    platform::DelayedCall countLines_;
};
