// SPDX-License-Identifier: GPL-3.0-or-later
// Command/reply exchanges per second through BNSerialControl, beside a bare
// loop (write one byte, poll, read until ";") on the same kind of
// pseudo-terminal, both against brintle-meter-sim answering at once in a
// process of its own. Run: build/bench/link_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "link/BNSerialControl.h"
#include "platform/PollDriver.h"
#include "platform/UserDefaults.h"
#include "support/FixedPortList.h"
#include "support/TemporaryHome.h"

// Both benchmarks start a simulator child, take the terminal path from its first line of output,
// and time one "F" command per iteration until its reply is in. One drives the descriptor
// directly, the other goes through the link, the run loop and the notification center, so the gap
// between the two rates is what those layers cost.
extern char** environ;

namespace {

// brintle-meter-sim in a child process, for the length of one benchmark.
class SimulatorProcess {
public:
    SimulatorProcess() {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char tool[] = BRINTLE_METER_SIM_PATH;
        char* argv[] = {tool, nullptr};
        if (::posix_spawn(&pid_, tool, &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::FILE* output = ::fdopen(out[0], "r");
        char line[256] = {};
        // Blocks until the child prints its path. The parent's write end is already closed, so a
        // child that exits first gives end of file here, not an endless wait.
        if (std::fgets(line, sizeof line, output) == nullptr) throw std::runtime_error("no terminal path");
        std::fclose(output);
        port_ = std::string(line).substr(0, std::string(line).find('\n'));
    }
    // Waiting after the signal reaps the child, so it is gone before the next benchmark starts its
    // own.
    ~SimulatorProcess() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& port() const { return port_; }

private:
    pid_t pid_ = 0;
    std::string port_;
};

void BM_BareLoop(benchmark::State& state) {
    SimulatorProcess simulator;
    const int fd = ::open(simulator.port().c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Raw mode matters: in the terminal's line mode a reply ending in ";" would be held back until
    // a newline.
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    char buffer[64];
    for (auto _ : state) {
        if (::write(fd, "F", 1) != 1) state.SkipWithError("write failed");
        std::size_t length = 0;
        // A reply may come in pieces: "F01" then "00;" takes two reads, length going 3, then 6.
        // The zero test keeps the index from falling before the buffer.
        while (length == 0 || buffer[length - 1] != ';') {
            pollfd watched{fd, POLLIN, 0};
            ::poll(&watched, 1, -1);
            const ssize_t got = ::read(fd, buffer + length, sizeof buffer - length);
            if (got > 0) length += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
// Rates use wall time, since an exchange is mostly spent waiting, which CPU time would miss.
BENCHMARK(BM_BareLoop)->UseRealTime()->MinTime(2.0);

void BM_LinkExchanges(benchmark::State& state) {
    SimulatorProcess simulator;
    TemporaryHome home;
    platform::PollDriver driver;

    auto ports = std::make_shared<FixedPortList>(std::vector<std::string>{simulator.port()});
    auto link = BNSerialControl::create({platform::NotificationCenter::defaultCenter(), platform::RunLoop::main(), platform::UserDefaults::standard()}, ports);
    link->scanAllSerialPorts(nullptr);
    if (!driver.runUntil([&] { return link->serialControlState() == BNSerialControlStateReady; })) {
        state.SkipWithError("the link did not connect");
        return;
    }

    int replies = 0;
    // Only its address is used, as the key to register and later remove the callback.
    int observer = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&observer, kBNCommandResponseReceived,
                                                              [&](const platform::Notification&) { ++replies; });
    for (auto _ : state) {
        // Taken before the push, so a reply counted at any point after it ends the wait: from 7,
        // at 8.
        const int expected = replies + 1;
        link->pushCommand("F");
        driver.runUntil([&] { return replies == expected; });
    }
    // The callback holds a reference to the local count, so it must go before this function
    // returns.
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    driver.runLoop().cancelAllPerformRequests();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkExchanges)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
