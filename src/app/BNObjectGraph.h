// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "link/BNReconnection.h"
#include "meter/BNMeter.h"
#include "link/BNSerialControl.h"
#include "log/BNLogging.h"
#include "model/BNDisplayModel.h"
#include "remote/BNAmpctldServer.h"
#include "remote/BNMqttPublisher.h"
#include "rig/BNRigctldAddress.h"
#include "web/BNWebServer.h"
#include "station/BNQsoLog.h"
#include "station/BNTripHistory.h"
#include "station/BNStation.h"
#include "station/BNStationRecords.h"
#include "rig/BNWsjtxForward.h"
#include "handler/BNResponseHandler.h"

struct BNObjectGraphOptions {
    // Where scans look for ports; the system's serial ports when none.
    std::shared_ptr<BNSerialPortEnumerator> ports;
    // False for a simulated meter, so that trying it never makes the
    // application forget the user's real one.
    bool remembersPort = true;
    // A port named on the command line: probed first and alone, instead of
    // the remembered one, which it replaces only once it has connected.
    std::optional<std::string> firstPort;
    // Tells when serial ports are plugged in, to find a lost meter again; none: no reconnection.
    std::shared_ptr<BNSerialPortMonitor> portMonitor;
    // Publishes the meter to an MQTT broker when set.
    std::optional<BNMqttSettings> mqtt;
    // The radio's frequency and PTT from rigctld when set.
    std::optional<BNRigctldAddress> rigctld;
    // WSJT-X's frequency and PTT, listened for already, when set.
    std::shared_ptr<BNWsjtxListener> wsjtx;
    // The ADIF file the QSOs WSJT-X logs are appended to when set (none for a
    // simulated meter, whose power no radio sent).
    std::optional<std::string> qsoRecords;
    // The logger each logged QSO is sent on to when set (qsoForward).
    std::shared_ptr<BNWsjtxForward> qsoForward;
    // The file that keeps each band's SWR when set (none for a simulated meter,
    // whose readings are no antenna's).
    std::optional<std::string> bandRecords;
    // The file that keeps each trip, its actions and its acknowledgement when
    // set (none for a simulated meter).
    std::optional<std::string> tripRecords;
    // Serves the meter to radio programs (ampctld's protocol), listening already, when set.
    std::shared_ptr<BNAmpctldServer> ampctld;
    // Serves the page, the API and /metrics when set.
    std::optional<BNWebSettings> web;
};

// The application's long-lived objects, created in this order: the log
// viewer, the meter (its display model, response handler and link); then the
// references between them, and the station features on the model. The model thus hears the link's first notices,
// and a remembered port is probed on the run loop's first turn.
class BNObjectGraph {
public:
    explicit BNObjectGraph(BNObjectGraphOptions options = {});
    BNObjectGraph(const BNObjectGraph&) = delete;
    BNObjectGraph& operator=(const BNObjectGraph&) = delete;
    ~BNObjectGraph();

    const std::shared_ptr<BNLogging>& logging() const { return logging_; }
    const std::shared_ptr<BNDisplayModel>& displayModel() const { return displayModel_; }
    const std::shared_ptr<BNResponseHandler>& responseHandler() const { return responseHandler_; }
    const std::shared_ptr<BNSerialControl>& serialControl() const { return serialControl_; }
    const std::shared_ptr<BNStation>& station() const { return station_; }
    // What every output renders.
    const std::shared_ptr<BNStationRecords>& records() const { return records_; }
    // The QSOs WSJT-X logs, with their measured power; none without WSJT-X.
    BNQsoLog* qsoLog() const { return qsoLog_.get(); }
    // None without --http or "httpListen".
    const BNWebServer* webServer() const { return web_.get(); }
    // None without a port monitor.
    const BNReconnection* reconnection() const { return reconnection_.get(); }

    // The quit path: announces the end, drops every pending delayed call
    // (each keeps its target alive), then destroys the objects, so the link
    // stores its port whatever was pending, and writes the settings file.
    // Safe to call twice.
    void quit();
    bool hasQuit() const { return !serialControl_; }

private:
    void reverseScaleFollowsForwardFullScale();
    void startWebServer(BNWebSettings settings);
    void startQsoLog(const std::optional<std::string>& path, std::shared_ptr<BNWsjtxForward> forward);

    std::shared_ptr<BNLogging> logging_;
    std::unique_ptr<BNMeter> meter_;
    std::shared_ptr<BNDisplayModel> displayModel_;
    std::shared_ptr<BNResponseHandler> responseHandler_;
    std::shared_ptr<BNSerialControl> serialControl_;
    std::shared_ptr<BNStation> station_;
    std::shared_ptr<BNStationRecords> records_;
    std::shared_ptr<BNWsjtxListener> wsjtx_;
    std::unique_ptr<BNQsoLog> qsoLog_;
    std::unique_ptr<BNTripHistory> tripHistory_;
    std::unique_ptr<BNReconnection> reconnection_;
    std::unique_ptr<BNMqttPublisher> remote_;
    std::shared_ptr<BNAmpctldServer> ampctld_;
    std::unique_ptr<BNWebServer> web_;
};
