// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeBroker.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "support/FreePort.h"

namespace {

// The protocol level of a whole CONNECT at the start of `bytes`, or 0 while
// it has not all arrived: fixed header, remaining length, "\0\4MQTT", level.
int connectLevel(const std::string& bytes) {
    std::size_t at = 1;
    std::size_t length = 0, scale = 1;
    for (; at < bytes.size() && at <= 4; ++at) {
        length += (static_cast<unsigned char>(bytes[at]) & 0x7f) * scale;
        scale *= 128;
        if ((static_cast<unsigned char>(bytes[at]) & 0x80) == 0) break;
    }
    if (at >= bytes.size() || bytes.size() < at + 1 + length || length < 7) return 0;
    return static_cast<unsigned char>(bytes[at + 7]);
}

void send(int fd, std::initializer_list<std::uint8_t> bytes) {
    const std::vector<std::uint8_t> data(bytes);
    (void)::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
}

}  // namespace

FakeBroker::FakeBroker(Manner manner) : manner_(manner) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Small, so that a peer that never reads fills up soon.
    const int small = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    port_ = bindToAnyLoopbackPort(listener_);  // kept bound: no other test can get it
    ::listen(listener_, 8);
    thread_ = std::thread([this] { serve(); });
}

FakeBroker::~FakeBroker() {
    stopping_ = true;
    thread_.join();
    for (const auto& client : clients_) ::close(client.fd);
    ::close(listener_);
}

std::string FakeBroker::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

int FakeBroker::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::vector<int> FakeBroker::protocolLevels() const {
    std::lock_guard lock(mutex_);
    return levels_;
}

// Polls in short turns so that the destructor is heard; the turns wait for
// the peer, not for time.
void FakeBroker::serve() {
    while (!stopping_) {
        std::vector<pollfd> watched{{listener_, POLLIN, 0}};
        std::vector<Client*> readers;
        for (auto& client : clients_) {
            if (!client.reading) continue;
            watched.push_back({client.fd, POLLIN, 0});
            readers.push_back(&client);
        }
        if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents != 0) readFrom(*readers[i - 1]);
        }
        if (watched[0].revents != 0) accept();
    }
}

void FakeBroker::accept() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    clients_.push_back({fd});
    std::lock_guard lock(mutex_);
    ++connections_;
}

void FakeBroker::readFrom(Client& client) {
    char buffer[65536];
    const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) {
        client.reading = false;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(got));
    }
    if (manner_ == Manner::silent || client.answered) return;
    client.pending.append(buffer, static_cast<std::size_t>(got));
    if (const int level = connectLevel(client.pending); level != 0) {
        client.pending.clear();
        client.answered = true;
        {
            std::lock_guard lock(mutex_);
            levels_.push_back(level);
        }
        answerConnect(client, level);
    }
}

void FakeBroker::answerConnect(Client& client, int level) {
    if (manner_ == Manner::mqtt311Only && level != 4) {
        send(client.fd, {0x20, 0x02, 0x00, 0x01});  // unacceptable protocol version
        ::shutdown(client.fd, SHUT_WR);
        return;
    }
    if (level == 5) {
        send(client.fd, {0x20, 0x03, 0x00, 0x00, 0x00});  // accepted, no properties
    } else {
        send(client.fd, {0x20, 0x02, 0x00, 0x00});
    }
    if (manner_ == Manner::deaf) client.reading = false;
    if (manner_ == Manner::takenOver) {
        send(client.fd, {0xe0, 0x02, 0x8e, 0x00});  // session taken over, no properties
        // Closed for writing only, reading on: what the client sends meanwhile
        // would otherwise make a reset that loses the DISCONNECT on its way.
        ::shutdown(client.fd, SHUT_WR);
    }
}
