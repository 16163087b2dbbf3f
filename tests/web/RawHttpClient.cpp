// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Connects in the constructor, then sends and reads without blocking; only receiveWithin() waits.
// What arrives is gathered in `received_`, which status() and body() parse afresh at each call.
// `fd_` is -1 when there is no connection, and sending and receiving then do nothing. `closed_` is
// set only by receive(), so a close by the server goes unnoticed until the next read.
RawHttpClient::RawHttpClient(int port, int receiveBufferBytes, const char* source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    // Set before connecting, because the window is negotiated in the handshake.
    if (receiveBufferBytes > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback a listening socket completes the handshake from its backlog at once.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawHttpClient::~RawHttpClient() { close(); }

// May be called again, as the destructor does; what was received stays readable.
void RawHttpClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::size_t RawHttpClient::send(std::string_view bytes) {
    if (fd_ < 0) return 0;
    // MSG_NOSIGNAL keeps a connection closed by the server from ending the test with SIGPIPE. A
    // full buffer and an error both give 0.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

const std::string& RawHttpClient::receive() {
    char buffer[65536];
    while (fd_ >= 0 && !closed_) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            received_.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        // Zero is an orderly end, and an error such as a reset counts as closed too; EAGAIN only
        // means nothing more for now.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    return received_;
}

const std::string& RawHttpClient::receiveWithin(int milliseconds) {
    if (fd_ >= 0 && !closed_) {
        pollfd ready{fd_, POLLIN, 0};
        ::poll(&ready, 1, milliseconds);
    }
    return receive();
}

int RawHttpClient::status() const {
    // "HTTP/1.1 200" is 12 characters, with the code at offset 9.
    if (received_.rfind("HTTP/1.", 0) != 0 || received_.size() < 12) return 0;
    return std::atoi(received_.c_str() + 9);
}

std::string RawHttpClient::body() const {
    const auto end = received_.find("\r\n\r\n");
    if (end == std::string::npos) return "";
    const std::string head = received_.substr(0, end);
    const std::string rest = received_.substr(end + 4);
    if (const auto at = head.find("Content-Length: "); at != std::string::npos) {
        const auto length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
        return rest.size() >= length ? rest.substr(0, length) : "";
    }
    // Chunked: the chunks put together, once the last one has come.
    std::string body;
    std::size_t at = 0;
    for (;;) {
        const auto line = rest.find("\r\n", at);
        if (line == std::string::npos) return "";
        const auto size = std::strtoul(rest.c_str() + at, nullptr, 16);
        if (size == 0) return body;
        if (rest.size() < line + 2 + size) return "";
        body += rest.substr(line + 2, size);
        // For "5\r\nhello\r\n0\r\n", `line` is 1 and `size` 5, so `at` becomes 10, the "0" that
        // ends the body.
        at = line + 2 + size + 2;
    }
}
