// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNObjectGraph.h"

#include "log/BNLog.h"
#include "names/BNNames.h"

#include "platform/ApplicationNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

BNObjectGraph::BNObjectGraph(BNObjectGraphOptions options)
    : logging_(BNLogging::create()),
      meter_(std::make_unique<BNMeter>(platform::NotificationCenter::defaultCenter(), platform::RunLoop::main(),
                                       platform::UserDefaults::standard(), std::move(options.ports),
                                       options.remembersPort, std::move(options.firstPort))),
      displayModel_(meter_->displayModel()),
      responseHandler_(meter_->responseHandler()),
      serialControl_(meter_->serialControl()) {
    reverseScaleFollowsForwardFullScale();
    auto& runLoop = platform::RunLoop::main();
    auto& defaults = platform::UserDefaults::standard();
    station_ = std::make_shared<BNStation>(displayModel_, runLoop, defaults);
    if (options.bandRecords) station_->keepBandRecords(*options.bandRecords);
    if (options.tripRecords) {
        std::string error;
        tripHistory_ = BNTripHistory::open(station_, *options.tripRecords, error);
        if (!tripHistory_) BNLog(0, "-[BNObjectGraph init]", "%@\n", error);
    }
    if (options.rigctld) station_->setRigctld(std::make_shared<BNRigctldClient>(*options.rigctld));
    if (options.wsjtx) {
        wsjtx_ = options.wsjtx;
        station_->setWsjtx(std::move(options.wsjtx));
        startQsoLog(options.qsoRecords, std::move(options.qsoForward));
    }
    if (options.portMonitor) reconnection_ = std::make_unique<BNReconnection>(serialControl_, std::move(options.portMonitor));
    records_ = std::make_shared<BNStationRecords>(displayModel_, serialControl_, station_, runLoop,
                                                  platform::NotificationCenter::defaultCenter());
    if (options.mqtt) {
        remote_ = std::make_unique<BNMqttPublisher>(std::move(*options.mqtt), displayModel_, station_, records_,
                                                    runLoop, defaults);
        if (qsoLog_) remote_->publishQsos(*qsoLog_);
    }
    if (options.ampctld) {
        ampctld_ = std::move(options.ampctld);
        ampctld_->serve(records_);
    }
    if (options.web) startWebServer(std::move(*options.web));
}

// Its socket listens already, so what could go wrong was told at start.
void BNObjectGraph::startWebServer(BNWebSettings settings) {
    std::string error;
    web_ = BNWebServer::start(std::move(settings), displayModel_, station_, records_, platform::RunLoop::main(),
                              platform::UserDefaults::standard(), error);
    if (!web_) {
        BNLog(0, "-[BNObjectGraph startWebServer]", "%@\n", error);
        return;
    }
    if (remote_) web_->setMqttConnected([remote = remote_.get()] { return remote->isConnected(); });
    if (qsoLog_) web_->showQsos(*qsoLog_);
}

// A file that cannot be appended to is said, and the QSOs are still shown.
void BNObjectGraph::startQsoLog(const std::optional<std::string>& path, std::shared_ptr<BNWsjtxForward> forward) {
    std::unique_ptr<BNAdifWriter> writer;
    if (path) {
        std::string error;
        writer = BNAdifWriter::open(*path, BRINTLE_VERSION, error);
        if (!writer) BNLog(0, "-[BNObjectGraph startQsoLog]", "%@\n", error);
    }
    qsoLog_ = std::make_unique<BNQsoLog>(station_, platform::RunLoop::main(), std::move(writer));
    if (forward) {
        qsoLog_->setForward([forward](const std::string& id, const std::string& adif) { forward->send(id, adif); });
    }
    wsjtx_->setLoggedHandler([qsoLog = qsoLog_.get()](const BNWsjtxMessage& message) { qsoLog->logged(message); });
}

// The meter reports one full scale; both front ends show it on both bars.
void BNObjectGraph::reverseScaleFollowsForwardFullScale() {
    displayModel_->addDidChangeObserver(this, kBNPropertyForwardMaxValue, [model = displayModel_.get()] {
        if (model->reverseMaxValue() != model->forwardMaxValue()) model->setReverseMaxValue(model->forwardMaxValue());
    });
    displayModel_->setReverseMaxValue(displayModel_->forwardMaxValue());
}

BNObjectGraph::~BNObjectGraph() { quit(); }

void BNObjectGraph::quit() {
    if (hasQuit()) return;
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
    web_.reset();  // its event streams end before the objects they show
    remote_.reset();  // says "offline" while the loop can still write
    if (ampctld_) ampctld_->serve(nullptr);  // the start's source holds the socket until it closes
    ampctld_.reset();
    platform::RunLoop::main().cancelAllPerformRequests();
    reconnection_.reset();
    records_.reset();
    if (wsjtx_) wsjtx_->setLoggedHandler({});
    wsjtx_.reset();
    qsoLog_.reset();  // a QSO still waiting for its ADIF is written
    station_.reset();
    responseHandler_.reset();
    displayModel_->removeObserver(this);
    displayModel_.reset();
    meter_.reset();
    serialControl_.reset();
    // What the objects stored on their way out (the port), and any change
    // still waiting for its second, reaches the file while the log can say
    // why it could not.
    platform::UserDefaults::standard().flush();
    logging_.reset();
}
