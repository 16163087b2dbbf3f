// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP peer on the loopback address where a broker should be, for what a
// real broker cannot be made to do. It records every byte it reads, on a
// thread of its own so that the test can wait for the program meanwhile.
class FakeBroker {
public:
    enum class Manner {
        silent,       // reads and answers nothing: what a client sends before any handshake shows
        deaf,         // accepts the CONNECT, then never reads again
        mqtt311Only,  // refuses MQTT 5 as a 3.1.1 broker does (CONNACK 1, then closes); accepts 3.1.1
        takenOver,    // accepts, then at once says another client took the session (DISCONNECT 0x8E) and closes
    };

    explicit FakeBroker(Manner manner);
    FakeBroker(const FakeBroker&) = delete;
    FakeBroker& operator=(const FakeBroker&) = delete;
    ~FakeBroker();

    int port() const { return port_; }
    std::string received() const;
    int connections() const;
    // The protocol level of each CONNECT read, in order: 4 for MQTT 3.1.1, 5 for MQTT 5.
    std::vector<int> protocolLevels() const;

private:
    struct Client {
        int fd;
        bool reading = true;
        bool answered = false;  // its CONNECT
        std::string pending;
    };

    void serve();
    void accept();
    void readFrom(Client& client);
    void answerConnect(Client& client, int level);

    Manner manner_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<Client> clients_;  // the thread's own
    mutable std::mutex mutex_;
    std::string received_;
    int connections_ = 0;
    std::vector<int> levels_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
