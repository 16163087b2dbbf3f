// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>

#include "app/BNObjectGraph.h"

// The main window's controller: it owns the display model, the response
// handler and the link (through the object graph it creates), with atomic
// accessors, and takes them down on the quit path.
class ViewController {
public:
    explicit ViewController(BNObjectGraphOptions options);
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;
    ~ViewController();

    std::shared_ptr<BNDisplayModel> displayModel() const { return displayModel_.load(); }
    void setDisplayModel(std::shared_ptr<BNDisplayModel> model) { displayModel_.store(std::move(model)); }
    std::shared_ptr<BNResponseHandler> responseHandler() const { return responseHandler_.load(); }
    void setResponseHandler(std::shared_ptr<BNResponseHandler> handler) { responseHandler_.store(std::move(handler)); }
    std::shared_ptr<BNSerialControl> serialControl() const { return serialControl_.load(); }
    void setSerialControl(std::shared_ptr<BNSerialControl> link) { serialControl_.store(std::move(link)); }

    const std::shared_ptr<BNLogging>& logging() const { return graph_.logging(); }
    const std::shared_ptr<BNStation>& station() const { return graph_.station(); }
    const BNReconnection* reconnection() const { return graph_.reconnection(); }
    // None without WSJT-X, and after the quit path.
    BNQsoLog* qsoLog() const { return graph_.qsoLog(); }

    // Lets go of the three objects, then runs the graph's quit path, so the
    // link is destroyed and stores its port.
    void quit();

private:
    BNObjectGraph graph_;
    std::atomic<std::shared_ptr<BNDisplayModel>> displayModel_;
    std::atomic<std::shared_ptr<BNResponseHandler>> responseHandler_;
    std::atomic<std::shared_ptr<BNSerialControl>> serialControl_;
};
