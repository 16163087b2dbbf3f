// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AmpctldProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Starts ampctld in a forked child and holds the constructor until a loopback connection to its
// port succeeds. The process id doubles as the running state: a constructor that gives up calls
// kill(), which sets it to -1. A later kill(), such as the destructor's, then does nothing.
constexpr const char* kProgram = "/usr/bin/ampctld";

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

bool AmpctldProcess::isInstalled() { return ::access(kProgram, X_OK) == 0; }

// It says nothing when it listens: its port is tried until it takes a
// connection, 10 s at most.
AmpctldProcess::AmpctldProcess(int port) {
    const std::string portText = std::to_string(port);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(kProgram, kProgram, "-m", "1", "-T", "127.0.0.1", "-t", portText.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    // 1000 tries with a 10 ms pause between them make up the 10 s. After a failed fork the loop is
    // skipped and kill() returns at once.
    for (int tries = 0; pid_ > 0 && tries < 1000; ++tries) {
        if (accepts(port)) return;
        ::poll(nullptr, 0, 10);
    }
    kill();
}

void AmpctldProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting reaps the child, so no zombie outlives the test.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}
