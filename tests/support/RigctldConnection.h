// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// A plain blocking connection of the test's own to rigctld on the loopback
// address: the operator's side, turning the radio's knobs.
class RigctldConnection {
public:
    explicit RigctldConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RigctldConnection() { ::close(fd_); }
    bool isConnected() const { return connected_; }

    // Sends a line and returns rigctld's one-line answer.
    std::string ask(const std::string& line) {
        const std::string text = line + "\n";
        if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "(not sent)";
        std::string answer;
        char c = 0;
        for (;;) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, 5000) <= 0 || ::recv(fd_, &c, 1, 0) != 1) return "(no answer)";
            if (c == '\n') return answer;
            answer.push_back(c);
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};
