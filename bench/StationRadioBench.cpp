// SPDX-License-Identifier: GPL-3.0-or-later
// The radio's side on the run loop. Trip to unkey: from the poll cycle whose
// reverse reading trips (the model's setter, on the run loop) to "T 0"
// arriving at rigctld's end of the connection (a socket of the benchmark
// standing for rigctld, answering as it does); the budget is a median under
// 5 ms. WSJT-X: one status datagram read, checked and taken, per status;
// at 1 status/s the CPU share of one core is that time / 1 s.
// Run: build/bench/station_radio_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "names/BNNames.h"
#include "platform/DescriptorPoll.h"
#include "platform/Image.h"
#include "platform/ImageRegistry.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "rig/BNRigctldClient.h"
#include "rig/BNWsjtxListener.h"
#include "station/BNStation.h"
#include "support/FreePort.h"
#include "support/TemporaryHome.h"
#include "support/WsjtxPeer.h"

namespace {

using namespace std::chrono_literals;

// rigctld's side: answers "f", "t" (off) and "T 0" at once, and says when "T 0" came.
class FakeRigctld {
public:
    FakeRigctld() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        port_ = bindToAnyLoopbackPort(listener_);
        ::listen(listener_, 1);
    }
    ~FakeRigctld() {
        ::close(fd_);
        ::close(listener_);
    }
    int port() const { return port_; }
    bool acceptWaiting() {
        pollfd watched{listener_, POLLIN, 0};
        if (::poll(&watched, 1, 0) <= 0) return false;
        fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return fd_ >= 0;
    }
    // Answers what came; true when "T 0" was among it. Waits `waitMs` for the first byte.
    bool answer(int waitMs) {
        pollfd watched{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&watched, 1, waitMs) <= 0) return false;
        char buffer[4096];
        const ssize_t count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count <= 0) return false;
        received_.append(buffer, static_cast<std::size_t>(count));
        bool unkeyed = false;
        std::string replies;
        for (std::size_t end; (end = received_.find('\n')) != std::string::npos;) {
            const std::string line = received_.substr(0, end);
            received_.erase(0, end + 1);
            if (line == "f") replies += "14074000\n";
            if (line == "t") replies += "0\n";  // unkeyed: no keying to undo again
            if (line == "T 0") {
                replies += "RPRT 0\n";
                unkeyed = true;
            }
        }
        ::send(fd_, replies.data(), replies.size(), MSG_NOSIGNAL);
        return unkeyed;
    }

private:
    int listener_ = -1;
    int fd_ = -1;
    int port_ = 0;
    std::string received_;
};

class Station {
public:
    Station() {
        BNCloseLogFile();
        platform::UserDefaults::standard().setObject(-1, "loggingLevel");
        for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
            platform::ImageRegistry::shared().registerImage(std::make_shared<platform::Image>(name));
        }
        platform::NotificationCenter::defaultCenter().post(kBNSerialControlConnectedNotification);
        model->setForwardMaxValue(140.0f);
        auto& defaults = platform::UserDefaults::standard();
        defaults.setObject(3.0, kBNSettingTripThreshold);
        defaults.setObject(0.0, kBNSettingTripGraceSeconds);
    }
    ~Station() {
        driver.runLoop().cancelAllPerformRequests();
        station.reset();
        model.reset();
        platform::ImageRegistry::shared().clear();
    }
    void turn() {
        while (platform::pollWatchedDescriptors(driver.runLoop(), 0ms) > 0) driver.runUntilIdle();
        driver.runUntilIdle();
    }

    TemporaryHome home;
    platform::VirtualClockDriver driver;
    std::shared_ptr<BNDisplayModel> model = BNDisplayModel::create(platform::NotificationCenter::defaultCenter(), platform::RunLoop::main(), platform::UserDefaults::standard());
    std::shared_ptr<BNStation> station =
        std::make_shared<BNStation>(model, driver.runLoop(), platform::UserDefaults::standard());
};

void BM_TripToUnkeyWritten(benchmark::State& state) {
    Station shack;
    FakeRigctld rigctld;
    shack.station->setRigctld(std::make_shared<BNRigctldClient>(BNRigctldAddress{"127.0.0.1", rigctld.port()}));
    for (int tries = 0; tries < 1000 && !shack.station->rigctld()->isConnected(); ++tries) {
        shack.driver.advance(0.01);
        rigctld.acceptWaiting();
        rigctld.answer(1);
        shack.turn();
    }
    if (!shack.station->rigctld()->isConnected()) state.SkipWithError("the client never connected");
    for (auto _ : state) {
        state.PauseTiming();
        shack.station->acknowledgeTrip();
        shack.model->setForwardValue(60.0f);
        shack.model->setReverseValue(1.0f);
        shack.driver.advance(0.25);
        rigctld.answer(0);
        shack.turn();
        shack.model->setForwardValue(60.0f);
        state.ResumeTiming();
        shack.model->setReverseValue(30.0f);  // SWR 5.8: the trip, and "T 0" on its way
        const bool unkeyed = rigctld.answer(1000);
        state.PauseTiming();
        if (!unkeyed) state.SkipWithError("no T 0 came");
        shack.turn();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TripToUnkeyWritten)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WsjtxStatusTaken(benchmark::State& state) {
    Station shack;
    const int port = freePort();
    std::string error;
    auto listener = BNWsjtxListener::open(BNWsjtxAddress{"127.0.0.1", port}, error);
    if (!listener) state.SkipWithError(error.c_str());
    shack.station->setWsjtx(listener);
    wsjtx::Peer wsjtx;
    std::uint64_t hertz = 14'074'000;
    for (auto _ : state) {
        wsjtx.send(wsjtx::status("WSJT-X", ++hertz, false), port);
        while (listener->frequency() != static_cast<std::int64_t>(hertz)) shack.turn();
    }
}
BENCHMARK(BM_WsjtxStatusTaken)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
