// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of BNLog for a message below the set level: one settings lookup,
// no formatting. Run: build/bench/log_bench
#include <benchmark/benchmark.h>

#include <string>

#include "log/BNLog.h"
#include "platform/UserDefaults.h"
#include "support/TemporaryHome.h"

namespace {

void BM_BNLogBelowLevel(benchmark::State& state) {
    TemporaryHome home;
    auto& defaults = platform::UserDefaults::standard();
    // A store the size of the application's, with the level at its default.
    defaults.registerDefaults({{"automaticRanging", true},
                               {"writeSettingsToFlash", true},
                               {"updateIndexIntervals", {0.25, 0.5, 1, 2, 5}},
                               {"updateIntervalIndex", 1},
                               {"updateInterval", 0}});
    defaults.setObject("/dev/serial/by-id/usb-Brintle_Meter-if00", "kSerialPort");
    defaults.setObject(0, "loggingLevel");
    const std::string reply = "F0100;";
    const std::string port = "/dev/ttyUSB0";
    for (auto _ : state) {
        BNLog(3, "-[BNSerialControl sendCommand:]", "sending %@ to %@\n", reply, port);
    }
}
BENCHMARK(BM_BNLogBelowLevel);

void BM_BNLogEmittedToFile(benchmark::State& state) {
    TemporaryHome home;
    platform::UserDefaults::standard().setObject(3, "loggingLevel");
    const std::string reply = "F0100;";
    // Standard error goes to /dev/null here, so this is formatting plus the buffered file write.
    std::FILE* discarded = std::freopen("/dev/null", "w", stderr);
    for (auto _ : state) {
        BNLog(3, "-[BNResponseHandler parseResponse:]", "handling %@\n", reply);
    }
    BNCloseLogFile();
    if (discarded == nullptr) state.SkipWithError("could not silence standard error");
}
BENCHMARK(BM_BNLogEmittedToFile);

}  // namespace

BENCHMARK_MAIN();
