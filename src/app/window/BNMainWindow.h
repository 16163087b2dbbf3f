#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

#include "app/window/BNBarMeter.h"
#include "app/window/BNQtTextView.h"
#include "app/window/ViewController.h"

// A port chooser that lists the ports anew each time it opens.
class BNPortComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<QStringList()> listPorts;

protected:
    void showPopup() override;
};

// The one window: the meter panel, the connection bar, the controls and the
// log. It follows the model and the link through their change notices and
// never polls them.
class BNMainWindow : public QMainWindow {
public:
    explicit BNMainWindow(ViewController& controller, QWidget* parent = nullptr);
    ~BNMainWindow() override;

    // For tests and the screenshot script.
    BNBarMeter* forwardMeter() const { return forwardMeter_; }
    BNBarMeter* reverseMeter() const { return reverseMeter_; }
    QLabel* swrLabel() const { return swrLabel_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QLabel* stateLabel() const { return stateLabel_; }
    QLabel* problemLabel() const { return problemLabel_; }
    QPlainTextEdit* logView() const { return logView_; }
    QPushButton* clearButton() const { return clearButton_; }
    QAction* quitAction() const { return quitAction_; }
    QPushButton* scanButton() const { return scanButton_; }
    BNPortComboBox* portChooser() const { return portChooser_; }
    QCheckBox* automaticRanging() const { return automaticRanging_; }
    QCheckBox* writeToFlash() const { return writeToFlash_; }
    QComboBox* rangeChooser() const { return rangeChooser_; }
    QComboBox* ledTypeChooser() const { return ledType_; }
    QComboBox* serialTypeChooser() const { return serialType_; }
    QComboBox* ledDecayChooser() const { return ledDecay_; }
    QComboBox* rangeDropChooser() const { return rangeDrop_; }
    QComboBox* intervalChooser() const { return interval_; }
    QComboBox* loggingLevelChooser() const { return loggingLevel_; }

private:
    void buildMenus();
    QWidget* buildConnectionBar();
    QWidget* buildMeterPanel();
    QWidget* buildControls();
    QWidget* buildLog();
    void bindModel();
    void bindLink();

    void showReadings();
    void showScales();
    void showSwr();
    void showSettings();
    void showConnection();
    void showLinkState();

    ViewController& controller_;
    std::shared_ptr<BNDisplayModel> model_;
    std::shared_ptr<BNSerialControl> link_;
    std::unique_ptr<BNQtTextView> textView_;
    std::int32_t previousLinkState_ = BNSerialControlStateDisconnected;
    QString shownPort_;

    QLabel* connectionIcon_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    BNPortComboBox* portChooser_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    BNBarMeter* forwardMeter_ = nullptr;
    BNBarMeter* reverseMeter_ = nullptr;
    QLabel* swrLabel_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QCheckBox* automaticRanging_ = nullptr;
    QComboBox* rangeChooser_ = nullptr;
    QComboBox* ledType_ = nullptr;
    QComboBox* serialType_ = nullptr;
    QComboBox* ledDecay_ = nullptr;
    QComboBox* rangeDrop_ = nullptr;
    QCheckBox* writeToFlash_ = nullptr;
    QComboBox* interval_ = nullptr;
    QComboBox* loggingLevel_ = nullptr;
    QPlainTextEdit* logView_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QAction* quitAction_ = nullptr;
};
