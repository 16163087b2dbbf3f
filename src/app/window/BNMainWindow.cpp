#include "app/window/BNMainWindow.h"

#include <QMenuBar>
#include <QVBoxLayout>

BNMainWindow::BNMainWindow(ViewController& controller, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Brintle Control");
    connectionBar_ = new BNConnectionBar(controller.displayModel(), controller.serialControl());
    meterPanel_ = new BNMeterPanel(controller.displayModel());
    settingsPanel_ = new BNMeterSettingsPanel(controller.displayModel());
    logPanel_ = new BNLogPanel(controller.logging());
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(connectionBar_);
    layout->addWidget(meterPanel_);
    layout->addWidget(settingsPanel_);
    layout->addWidget(logPanel_, 1);
    setCentralWidget(central);
    buildMenus();
    setMinimumSize(560, 620);
    resize(720, 780);
}

void BNMainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    // Through close(), so quitting by the keyboard stores the port as closing the window does.
    quitAction_ = file->addAction("&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);
}
