// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/FreePort.h"

// A rigctld on the loopback address whose radio answers "T 0" with "RPRT 0"
// and keeps transmitting until told otherwise. Served when the test calls
// serve(), never on a thread: nothing it does waits.
class StubbornRigctld {
public:
    StubbornRigctld() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        port_ = bindToAnyLoopbackPort(listener_);
        ::listen(listener_, 4);
    }
    ~StubbornRigctld() {
        if (client_ >= 0) ::close(client_);
        ::close(listener_);
    }
    StubbornRigctld(const StubbornRigctld&) = delete;
    StubbornRigctld& operator=(const StubbornRigctld&) = delete;

    int port() const { return port_; }
    // How many "T 0" it was sent.
    int unkeys() const { return unkeys_; }
    // The radio obeys from the next "T 0" on.
    void obey() { obeys_ = true; }

    // Takes a waiting connection and answers every whole line received.
    void serve() {
        if (client_ < 0) client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client_ < 0) return;
        char buffer[512];
        for (ssize_t count; (count = ::recv(client_, buffer, sizeof buffer, 0)) > 0;) received_.append(buffer, count);
        for (std::size_t end; (end = received_.find('\n')) != std::string::npos;) {
            const std::string answer = answerTo(received_.substr(0, end)) + "\n";
            received_.erase(0, end + 1);
            ::send(client_, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

private:
    std::string answerTo(const std::string& line) {
        if (line == "f") return "14074000";
        if (line == "t") return transmitting_ ? "1" : "0";
        if (line == "T 0") {
            ++unkeys_;
            if (obeys_) transmitting_ = false;
            return "RPRT 0";
        }
        return "RPRT -1";
    }

    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::string received_;
    bool transmitting_ = true;
    bool obeys_ = false;
    int unkeys_ = 0;
};
