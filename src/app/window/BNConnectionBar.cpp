// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNConnectionBar.h"

#include <QGridLayout>
#include <QLineEdit>

#include <vector>

#include "app/window/BNQtImage.h"
#include "app/window/BNWidgetHelpers.h"
#include "link/BNPortProblems.h"
#include "names/BNNames.h"

using bnwindow::select;
using bnwindow::text;

// Shows the link's state in words and passes the user's port choices back to the link. Choosing,
// typing or scanning calls into link_ and changes no label itself; labels change when observers of
// the link and the model call the show methods. showLinkState compares the link with
// previousLinkState_ and shownPort_ to decide what to rewrite, and hands a changed state to
// showProblem, which composes the reason and the next step. The reconnection is a borrowed
// pointer, null when there is none, so it has to outlive the bar.
BNConnectionBar::BNConnectionBar(std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNSerialControl> link,
                                 const BNReconnection* reconnection)
    : model_(std::move(model)), link_(std::move(link)), reconnection_(reconnection) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    connectionIcon_ = new QLabel;
    connectionIcon_->setFixedSize(32, 32);
    stateLabel_ = new QLabel;
    QFont bold = stateLabel_->font();
    bold.setBold(true);
    stateLabel_->setFont(bold);
    portChooser_ = new BNPortComboBox;
    // Ports the system does not list (a pseudo-terminal, a network serial link) can be typed.
    portChooser_->setEditable(true);
    portChooser_->setInsertPolicy(QComboBox::NoInsert);
    portChooser_->setMinimumContentsLength(24);
    portChooser_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portChooser_->lineEdit()->setAccessibleName(tr("Port"));
    portChooser_->setToolTip(tr("The serial port of the meter; choose one, or type its path and press Enter, to probe it"));
    // A port list the link cannot give counts as an empty one, so the chooser still works for
    // typed paths.
    portChooser_->listPorts = [this] {
        QStringList ports;
        for (const auto& port : link_->serialPortList().value_or(std::vector<std::string>{})) ports << text(port);
        return ports;
    };
    // Qt emits activated for a choice by the user, not for an index set from code, so showing the
    // link's port in the box does not set that port on the link again.
    connect(portChooser_, &QComboBox::activated, this,
            [this](int index) { link_->setSerialPort(portChooser_->itemText(index).toStdString()); });
    auto* portLabel = new QLabel(tr("P&ort:"));
    portLabel->setBuddy(portChooser_);
    scanButton_ = new QPushButton(tr("&Scan"));
    scanButton_->setToolTip(tr("Probe every serial port for the meter, the one in the box first"));
    connect(portChooser_->lineEdit(), &QLineEdit::returnPressed, this, [this] { probeTypedPort(); });
    connect(scanButton_, &QPushButton::clicked, this, [this] { scan(); });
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

    bnwindow::whenChanged(*model_, this, {kBNPropertyConnectedImage}, [this] { showConnection(); });
    bnwindow::whenChanged(*link_, this, {kBNPropertySerialControlState, kBNPropertySerialPort}, [this] { showLinkState(); });
    // The link's state changes before the reconnection hears of it: what it will do is known after the notice.
    platform::NotificationCenter::defaultCenter().addObserver(this, kBNSerialControlDisconnectedNotification,
                                                              [this](const platform::Notification&) {
                                                                  // isHidden tells whether the label itself was
                                                                  // hidden, whatever its window does; isVisible would
                                                                  // be false in a window not yet shown, and the text
                                                                  // would stay outdated.
                                                                  if (!problemLabel_->isHidden()) showWhyAndNextStep();
                                                              });
    // Taken before the first showLinkState, so the starting state is no change: a link that starts
    // disconnected reads "No meter connected", with no problem text about a scan that was not
    // made.
    previousLinkState_ = link_->serialControlState();
    showConnection();
    showLinkState();
}

BNConnectionBar::~BNConnectionBar() {
    // The observers' closures capture this, and the notification center, the model and the link
    // can all outlive the bar, so each is told to forget it.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    model_->removeObserver(this);
    link_->removeObserver(this);
}

// On a connected link showLinkState returns early while the port equals shownPort_. Emptying
// shownPort_ breaks that match, and the label is rewritten though neither state nor port changed.
void BNConnectionBar::setSimulatedPort(const QString& port) {
    simulatedPort_ = port;
    shownPort_.clear();  // said again, in the new words
    showLinkState();
}

void BNConnectionBar::probeTypedPort() {
    const QString typed = portChooser_->currentText().trimmed();
    // Blank text is ignored, so Enter in an empty box leaves the link's port as it was.
    if (!typed.isEmpty()) link_->setSerialPort(typed.toStdString());
}

void BNConnectionBar::scan() {
    // The link probes the list from its end: the path in the box (typed, or
    // the port of a meter lost there) goes last, so it is tried first.
    const std::string inTheBox = portChooser_->currentText().trimmed().toStdString();
    std::vector<std::string> ports = link_->portsToScan();
    if (!inTheBox.empty()) {
        // Erased before it is appended, so a listed port is not probed twice: with A, B, C listed
        // and B in the box the list becomes A, C, B. A typed path that is not listed is simply
        // added.
        std::erase(ports, inTheBox);
        ports.push_back(inTheBox);
    }
    link_->scanSerialPortListForBrintle(ports);
}

void BNConnectionBar::showConnection() {
    // The cast gives null both for no image and for an image of another type; either way the icon,
    // its tooltip and its accessible name are cleared together.
    const auto* image = dynamic_cast<const BNQtImage*>(model_->connectedImage().get());
    connectionIcon_->setPixmap(image != nullptr ? image->icon().pixmap(32, 32) : QPixmap());
    connectionIcon_->setToolTip(image != nullptr ? text(image->name()) : QString());
    connectionIcon_->setAccessibleName(connectionIcon_->toolTip());
}

void BNConnectionBar::showLinkState() {
    const std::int32_t state = link_->serialControlState();
    const QString port = text(link_->serialPort());
    // Ready and awaiting a reply alternate at every exchange and look alike.
    const bool connected = state >= BNSerialControlStateReady;
    // Relies on the state values' order: Ready and those above it count as connected. The state is
    // recorded even on this early return, because showProblem later needs it to tell a lost meter
    // from a failed scan.
    if (connected && previousLinkState_ >= BNSerialControlStateReady && port == shownPort_) {
        previousLinkState_ = state;
        return;
    }
    shownPort_ = port;
    switch (state) {
        case BNSerialControlStateScanning: stateLabel_->setText(tr("Looking for the meter… %1").arg(port)); break;
        case BNSerialControlStateDisconnected: stateLabel_->setText(tr("No meter connected")); break;
        default:
            // Without the isEmpty test, an empty port would equal an unset simulatedPort_ and be
            // called simulated.
            stateLabel_->setText(port == simulatedPort_ && !port.isEmpty() ? tr("Connected to the simulated meter on %1").arg(port)
                                                                           : tr("Connected on %1").arg(port));
            break;
    }
    if (state != previousLinkState_) showProblem(state);
    // The chooser inserts nothing by itself (NoInsert), so a typed path the link has taken is
    // added here first; otherwise findText would give -1 on the next line.
    if (!port.isEmpty() && portChooser_->findText(port) < 0) portChooser_->addItem(port);
    if (!port.isEmpty()) select(portChooser_, portChooser_->findText(port));
}

void BNConnectionBar::showProblem(std::int32_t state) {
    if (state == BNSerialControlStateScanning || state == BNSerialControlStateReady) {
        problemLabel_->hide();
    } else if (state == BNSerialControlStateDisconnected) {
        // Disconnected after Ready or AwaitingResponse means a working meter was lost; after
        // Scanning it means the scan found none, and the link's failures say why. This reads the
        // old state, so previousLinkState_ is overwritten at the end.
        const bool lost = previousLinkState_ == BNSerialControlStateReady ||
                          previousLinkState_ == BNSerialControlStateAwaitingResponse;
        why_ = lost ? tr("The meter stopped answering. Check its cable and power, or press Scan.")
                    : text(BNDescribeScanFailures(link_->scanFailures()));
        // The reason stays in why_, so the disconnect notification can rebuild the text with a new
        // next step without working out the cause again.
        showWhyAndNextStep();
        problemLabel_->show();
    }
    previousLinkState_ = state;
}

void BNConnectionBar::showWhyAndNextStep() {
    const QString next = nextStep();
    problemLabel_->setText(next.isEmpty() ? why_ : why_ + " " + next);
}

QString BNConnectionBar::nextStep() const {
    // The first match wins: a port being retried, then a vanished pseudo-terminal, then waiting
    // for a plug. An empty answer leaves the reason standing alone.
    if (!reconnection_) return {};
    if (const auto& port = reconnection_->retryPort()) {
        return tr("Looking for it on %1 again in %2 s, then less and less often.")
            .arg(text(*port))
            .arg(reconnection_->retryDelay());
    }
    if (const auto& gone = reconnection_->goneTerminal()) {
        return tr("Its pseudo-terminal %1 is gone, and its number goes to the next terminal opened: it is not looked "
                  "for there again.")
            .arg(text(*gone));
    }
    if (reconnection_->isWatching()) return tr("Waiting for a serial port to be plugged in.");
    return {};
}
