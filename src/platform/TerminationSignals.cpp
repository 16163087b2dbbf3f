#include "platform/TerminationSignals.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <initializer_list>

namespace platform {

int TerminationSignals::openDescriptor() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, number);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
    const int fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    return fd;
}

}  // namespace platform
