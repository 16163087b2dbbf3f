// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for this job: a plain loop that polls a meter at a fixed cadence
// (write a command, wait for its reply, the next, then sleep to the next
// slot), with none of the application's work. The CPU per exchange of the
// application is compared with it (cpu_per_exchange.sh).
// Run: build/bench/paced_poller PORT [interval seconds] [duration seconds]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

bool exchange(int fd, char command) {
    if (::write(fd, &command, 1) != 1) return false;
    char reply[16];
    for (;;) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, 3000) != 1) return false;
        const ssize_t got = ::read(fd, reply, sizeof reply);
        if (got <= 0) return false;
        for (ssize_t i = 0; i < got; ++i) {
            if (reply[i] == ';') return true;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: paced_poller PORT [interval] [duration]\n");
        return 2;
    }
    const double interval = argc > 2 ? std::atof(argv[2]) : 0.25;
    const double duration = argc > 3 ? std::atof(argv[3]) : 60.0;
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B9600);
    ::tcsetattr(fd, TCSANOW, &settings);

    timespec slot{};
    ::clock_gettime(CLOCK_MONOTONIC, &slot);
    const long cycles = static_cast<long>(duration / interval);
    const long step = static_cast<long>(interval * 1e9);
    for (long cycle = 0; cycle < cycles; ++cycle) {
        for (const char command : {'B', 'C', 'F', 'R'}) {
            if (!exchange(fd, command)) return 1;
        }
        slot.tv_nsec += step;
        while (slot.tv_nsec >= 1000000000L) {
            slot.tv_nsec -= 1000000000L;
            ++slot.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &slot, nullptr);
    }
    ::close(fd);
    return 0;
}
