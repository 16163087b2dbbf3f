#pragma once

#include <QAction>
#include <QMainWindow>

#include "app/window/BNConnectionBar.h"
#include "app/window/BNLogPanel.h"
#include "app/window/BNMeterPanel.h"
#include "app/window/BNMeterSettingsPanel.h"
#include "app/window/ViewController.h"

// The one window: the connection bar, the meter panel, the meter settings
// and the log, each a room of its own that follows the model or the link,
// and the menus.
class BNMainWindow : public QMainWindow {
public:
    explicit BNMainWindow(ViewController& controller, QWidget* parent = nullptr);

    BNConnectionBar* connectionBar() const { return connectionBar_; }
    BNMeterPanel* meterPanel() const { return meterPanel_; }
    BNMeterSettingsPanel* settingsPanel() const { return settingsPanel_; }
    BNLogPanel* logPanel() const { return logPanel_; }
    QAction* quitAction() const { return quitAction_; }

private:
    void buildMenus();

    BNConnectionBar* connectionBar_ = nullptr;
    BNMeterPanel* meterPanel_ = nullptr;
    BNMeterSettingsPanel* settingsPanel_ = nullptr;
    BNLogPanel* logPanel_ = nullptr;
    QAction* quitAction_ = nullptr;
};
