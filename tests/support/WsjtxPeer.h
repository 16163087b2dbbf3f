// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/FreePort.h"

// WSJT-X's side of its UDP messages, written here from the format's
// documentation (QDataStream, big-endian): the datagrams a WSJT-X instance
// sends, from a socket of its own on the loopback address, which is where
// it hears the messages sent back to it.
namespace wsjtx {

inline void quint32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}
inline void quint64(std::string& out, std::uint64_t value) {
    quint32(out, static_cast<std::uint32_t>(value >> 32));
    quint32(out, static_cast<std::uint32_t>(value));
}
inline void utf8(std::string& out, const std::string& text) {
    quint32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}
inline void boolean(std::string& out, bool value) { out += static_cast<char>(value ? 1 : 0); }

inline std::string header(std::uint32_t type, const std::string& id, std::uint32_t schema = 2) {
    std::string out;
    quint32(out, 0xadbccbda);
    quint32(out, schema);
    quint32(out, type);
    utf8(out, id);
    return out;
}

inline std::string heartbeat(const std::string& id) {
    std::string out = header(0, id);
    quint32(out, 3);  // the newest schema it speaks
    utf8(out, "2.6.1");
    utf8(out, "");
    return out;
}

// Every field of a status, as WSJT-X 2.6 sends it.
inline std::string status(const std::string& id, std::uint64_t dialHertz, bool transmitting) {
    std::string out = header(1, id);
    quint64(out, dialHertz);
    utf8(out, "FT8");
    utf8(out, "DL1ABC");
    utf8(out, "-12");
    utf8(out, "FT8");
    boolean(out, true);  // TX enabled
    boolean(out, transmitting);
    boolean(out, false);  // decoding
    quint32(out, 1200);   // RX DF
    quint32(out, 1500);   // TX DF
    utf8(out, "G4XYZ");
    utf8(out, "IO91");
    utf8(out, "JO62");
    boolean(out, false);  // TX watchdog
    utf8(out, "");        // sub-mode
    boolean(out, false);  // fast mode
    out += static_cast<char>(0);  // special operation
    quint32(out, 0xffffffff);     // frequency tolerance
    quint32(out, 15);             // T/R period
    utf8(out, "Default");
    return out;
}

inline std::string close(const std::string& id) { return header(6, id); }

// A QDateTime of Qt 5.4 in UTC: the Julian day, milliseconds since midnight, spec 1.
inline void dateTimeUtc(std::string& out, std::int64_t unixMilliseconds) {
    const std::int64_t day = unixMilliseconds >= 0 ? unixMilliseconds / 86'400'000 : (unixMilliseconds - 86'399'999) / 86'400'000;
    quint64(out, static_cast<std::uint64_t>(day + 2'440'588));
    quint32(out, static_cast<std::uint32_t>(unixMilliseconds - day * 86'400'000));
    out += static_cast<char>(1);
}

struct Qso {
    std::int64_t offMilliseconds = 0;  // since the Unix epoch, UTC
    std::string dxCall = "DL1ABC";
    std::string dxGrid = "JO62";
    std::uint64_t txHertz = 14'074'000;
    std::string mode = "FT8";
    std::string reportSent = "-12";
    std::string reportReceived = "-08";
    std::string txPower = "100";
    std::string comments = "";
    std::string name = "";
    std::int64_t onMilliseconds = 0;
    std::string operatorCall = "";
    std::string myCall = "G4XYZ";
    std::string myGrid = "IO91";
    std::string exchangeSent = "";
    std::string exchangeReceived = "";
    std::string propagationMode = "";  // WSJT-X 2.6 sends it; older ones end before it
    bool withPropagationMode = true;
};

// Every field of a QSO Logged, in the documented order.
inline std::string qsoLogged(const std::string& id, const Qso& qso, std::uint32_t schema = 3) {
    std::string out = header(5, id, schema);
    dateTimeUtc(out, qso.offMilliseconds);
    utf8(out, qso.dxCall);
    utf8(out, qso.dxGrid);
    quint64(out, qso.txHertz);
    for (const std::string* text : {&qso.mode, &qso.reportSent, &qso.reportReceived, &qso.txPower, &qso.comments, &qso.name}) {
        utf8(out, *text);
    }
    dateTimeUtc(out, qso.onMilliseconds);
    for (const std::string* text : {&qso.operatorCall, &qso.myCall, &qso.myGrid, &qso.exchangeSent, &qso.exchangeReceived}) {
        utf8(out, *text);
    }
    if (qso.withPropagationMode) utf8(out, qso.propagationMode);
    return out;
}

inline std::string loggedAdif(const std::string& id, const std::string& adif, std::uint32_t schema = 3) {
    std::string out = header(12, id, schema);
    utf8(out, adif);
    return out;
}

struct HaltTx {
    std::uint32_t schema = 0;
    std::string id;
    bool autoOnly = true;
};

// None when the datagram is not a well-formed "Halt Tx".
inline std::optional<HaltTx> readHaltTx(const std::string& bytes) {
    const auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    if (bytes.size() < 16 || u32(0) != 0xadbccbda || u32(8) != 8) return std::nullopt;
    const std::uint32_t length = u32(12);
    if (bytes.size() != 16 + std::size_t{length} + 1) return std::nullopt;
    return HaltTx{u32(4), bytes.substr(16, length), bytes.back() != 0};
}

// An instance: sends to the listener's port, hears what comes back.
class Peer {
public:
    Peer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        port_ = bindToAnyLoopbackPort(fd_);
    }
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return port_; }
    bool send(const std::string& datagram, int toPort, const char* toAddress = "127.0.0.1") const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(toPort));
        ::inet_pton(AF_INET, toAddress, &to.sin_addr);
        return ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(datagram.size());
    }
    // Multicast goes out on loopback, and comes back to members on this machine.
    void sendGroupsOnLoopback() const {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        const unsigned char on = 1;
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof on);
    }
    // A datagram waiting now, if any.
    std::optional<std::string> received() const {
        char buffer[65536];
        const ssize_t size = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (size < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(size));
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace wsjtx
