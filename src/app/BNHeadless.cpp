#include "app/BNHeadless.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/BNObjectGraph.h"
#include "app/BNMeterSource.h"
#include "app/BNSnapshot.h"
#include "log/BNLog.h"
#include "platform/ImageRegistry.h"
#include "platform/PollDriver.h"
#include "platform/TerminationSignals.h"

namespace {

void registerNamedImages() {
    for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
        platform::ImageRegistry::shared().registerImage(std::make_shared<platform::Image>(name));
    }
}

void printSnapshot(const BNObjectGraph& graph, const char* event) {
    if (graph.hasQuit()) return;
    nlohmann::json line = BNSnapshot(*graph.displayModel(), *graph.serialControl());
    line["event"] = event;
    std::fputs((line.dump() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int BNRunHeadless(const BNLaunchOptions& options) {
    const int signals = platform::TerminationSignals::openDescriptor();
    platform::PollDriver driver;
    registerNamedImages();

    BNMeterSource source(options);
    BNObjectGraph graph(source.graphOptions());

    // Registered after the graph, so each snapshot follows the model's own handling.
    int printer = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    const std::pair<const char*, const char*> events[] = {{kBNCommandResponseReceived, "reply"},
                                                          {kBNSerialControlScanningNotification, "scanning"},
                                                          {kBNSerialControlConnectedNotification, "connected"},
                                                          {kBNSerialControlDisconnectedNotification, "disconnected"}};
    for (const auto& [name, event] : events) {
        center.addObserver(&printer, name, [&graph, event = event](const platform::Notification&) {
            printSnapshot(graph, event);
        });
    }

    source.probeFirstPort(*graph.serialControl());

    auto& loop = driver.runLoop();
    if (signals >= 0) loop.watchDescriptor(signals, [&loop](platform::DescriptorEvents) { loop.stop(); });
    auto quitTimer = std::make_shared<int>(0);
    if (options.durationSeconds) {
        loop.performAfterDelay(quitTimer, "quit", *options.durationSeconds, [&loop] { loop.stop(); });
    }
    driver.run();

    center.removeObserver(&printer);
    graph.quit();
    source.close();
    loop.removeAllWatches();
    BNCloseLogFile();
    if (signals >= 0) ::close(signals);
    return 0;
}
