// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNHeadless.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>

#include "app/BNHeadlessReport.h"
#include "app/BNMeterSource.h"
#include "app/BNObjectGraph.h"
#include "app/BNOutputLines.h"
#include "app/BNServiceNotifier.h"
#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/ImageRegistry.h"
#include "platform/PollDriver.h"
#include "platform/SignalDescriptor.h"

namespace {

// The longest the quit waits for unwritten lines when standard output is not being read.
constexpr double kSecondsForTheLastLines = 2.0;

void registerNamedImages() {
    for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
        platform::ImageRegistry::shared().registerImage(std::make_shared<platform::Image>(name));
    }
}

// Handles one wake-up of the signal descriptor and then sets the watch again, so `loop` and
// `graph` must outlive the watch. BNRunHeadless removes it before either is destroyed.
void watchAcknowledgeSignal(platform::RunLoop& loop, int fd, BNObjectGraph& graph) {
    loop.watchDescriptor(fd, [&loop, fd, &graph](platform::DescriptorEvents) {
        signalfd_siginfo info{};
        // Reads until nothing is left, so that several waiting records lead to one
        // acknowledgement. This relies on a descriptor that does not block, as the last read finds
        // nothing.
        bool received = false;
        while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) received = true;
        // The order matters: after a quit the station is not touched, and the log line is written
        // only when acknowledgeTrip() was called and returned false.
        if (received && !graph.hasQuit() && !graph.station()->acknowledgeTrip()) {
            BNLog(0, "-[BNHeadless acknowledge]", "SIGUSR1: there is no trip to acknowledge\n");
        }
        // Watches for the next SIGUSR1. The stop signals' watch needs no such step, since its
        // first call ends the loop.
        watchAcknowledgeSignal(loop, fd, graph);
    });
}

}  // namespace

int BNRunHeadless(const BNLaunchOptions& options, int stopSignals) {
    std::setlocale(LC_ALL, "");  // the user's decimal separator, as the window has it
    // SIGUSR1 acknowledges a trip; taken before any thread starts (the name lookups start some).
    const int acknowledgeSignal = platform::SignalDescriptor::open({SIGUSR1});
    platform::PollDriver driver;
    registerNamedImages();

    // A source with a problem ends the run before the graph is made, so the signal descriptor is
    // all there is to close by hand.
    BNMeterSource source(options);
    if (!source.problem().empty()) {
        std::fprintf(stderr, "brintle-control: %s\n", source.problem().c_str());
        if (acknowledgeSignal >= 0) ::close(acknowledgeSignal);
        return source.problemExitStatus();
    }
    auto graphOptions = source.graphOptions();
    // What goes on without anyone reading the lines: trip protection and serving others.
    const bool hasOtherWork = graphOptions.mqtt || graphOptions.rigctld || graphOptions.wsjtx || graphOptions.ampctld ||
                              graphOptions.web || options.recordPath;
    // Moves from graphOptions, which is why hasOtherWork is worked out before this line.
    BNObjectGraph graph(std::move(graphOptions));
    auto& loop = driver.runLoop();
    // Called when the reader of standard output has gone. Piped into `head -1` with nothing else
    // to do, the program quits; with --mqtt or --record as well, it goes on without its lines.
    BNOutputLines output(loop, [&loop, hasOtherWork] {
        if (hasOtherWork) {
            BNLog(0, "-[BNHeadless write]", "standard output was closed by its reader: its lines are dropped from now on\n");
        } else {
            BNLog(0, "-[BNHeadless write]", "standard output was closed by its reader, and nothing else is served: quitting\n");
            loop.stop();
        }
    });
    BNHeadlessReport report(options.format, [&output](const std::string& line) { output.write(line); });
    if (const auto simulated = source.simulatedPort()) report.setSimulatedPort(*simulated);
    if (const BNReconnection* reconnection = graph.reconnection()) {
        // The lambda keeps a bare pointer into the graph. That holds because `report` is declared
        // after `graph` and so is destroyed first.
        report.setNextStep([reconnection] { return reconnection->nextStep(); });
    }

    // Only its address counts: it is the key under which both observers are added and later
    // removed.
    int reporter = 0;
    graph.records()->addObserver(&reporter, [&graph, &report](const BNStationRecord& record) {
        if (!graph.hasQuit()) report.report(record, *graph.serialControl());
    });
    if (auto* qsoLog = graph.qsoLog()) {
        qsoLog->addDidChangeObserver(&reporter, kBNPropertyQso, [&graph, &report, qsoLog] {
            // Takes the last entry of recent() as the contact that changed, and needs at least one
            // record in the graph to go with it.
            if (!graph.hasQuit()) report.reportQso(qsoLog->recent().back(), *graph.records()->last());
        });
    }
    if (options.recordPath) graph.station()->startRecording(*options.recordPath);

    BNServiceNotifier serviceNotifier(loop, graph.serialControl());
    platform::DelayedCall scan, quit;
    if (graph.serialControl()->serialControlState() == BNSerialControlStateScanning) {
        // The link started probing while the graph was made, before anyone listened.
        BNStationRecord scanning = *graph.records()->last();
        // The event is changed on a copy, so the stored record keeps its own.
        scanning.event = "scanning";
        report.report(scanning, *graph.serialControl());
    } else {
        // Nothing named and nothing remembered: look everywhere.
        scan = loop.performAfterDelay(0.0, [&graph] { graph.serialControl()->scanAllSerialPorts(nullptr); });
    }
    if (stopSignals >= 0) loop.watchDescriptor(stopSignals, [&loop](platform::DescriptorEvents) { loop.stop(); });
    if (acknowledgeSignal >= 0) watchAcknowledgeSignal(loop, acknowledgeSignal, graph);
    // The duration, a stop signal and a closed output merely stop the loop, so they all pass
    // through the one shutdown sequence after run().
    if (options.durationSeconds) quit = loop.performAfterDelay(*options.durationSeconds, [&loop] { loop.stop(); });
    driver.run();

    // The observers go first, so that changes made by quitting no longer reach `report`. The
    // source closes after the graph that uses it, and the watches are removed before the
    // descriptor is closed, so the loop never watches a closed one.
    graph.records()->removeObserver(&reporter);
    if (auto* qsoLog = graph.qsoLog()) qsoLog->removeObserver(&reporter);
    graph.quit();
    source.close();
    loop.removeAllWatches();
    if (acknowledgeSignal >= 0) ::close(acknowledgeSignal);
    // The last lines say how it ended: a moment to go out, but no reader holds the quit.
    output.finish(kSecondsForTheLastLines);
    // A closed output was already logged by its callback above; this line is for a reader that was
    // there but did not keep up.
    if (output.dropped() > 0 && !output.isClosed()) {
        BNLog(0, "-[BNHeadless quit]", "quit with %d lines unwritten: standard output was not being read\n",
              static_cast<int>(output.dropped()));
    }
    // Comes after the last BNLog call of the run.
    BNCloseLogFile();
    return report.meterAnswered() ? 0 : 1;
}
