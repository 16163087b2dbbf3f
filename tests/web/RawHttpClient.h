// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A client on a plain TCP socket to a loopback port, that writes and reads
// only what the kernel takes or has now: a test drives the server's run loop
// in between, in the same thread. Hostile on request: any bytes, a small
// receive buffer, reading nothing.
class RawHttpClient {
public:
    // Connects to 127.0.0.1:`port` from `source` (another loopback address
    // is another client to the server); `receiveBufferBytes` > 0 shrinks the socket's buffer.
    explicit RawHttpClient(int port, int receiveBufferBytes = 0, const char* source = "127.0.0.1");
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;
    ~RawHttpClient();

    bool connected() const { return fd_ >= 0; }
    // Writes what the kernel takes now; the number of bytes taken.
    std::size_t send(std::string_view bytes);
    // Reads what has arrived; everything received so far.
    const std::string& receive();
    // Waits up to `milliseconds` for something to read (or the end), then reads it.
    const std::string& receiveWithin(int milliseconds);
    const std::string& received() const { return received_; }
    // The server closed its end (or reset it).
    bool closedByServer() const { return closed_; }
    void close();

    // The status code of the first response received, 0 before one.
    int status() const;
    // The body of a whole response received (Content-Length or chunked), none
    // until it is whole.
    std::string body() const;

private:
    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};
