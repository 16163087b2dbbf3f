// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rig/BNWsjtxQso.h"

// One of WSJT-X's UDP messages (Qt's QDataStream, big-endian): the magic
// number, the schema, the type, the instance's id, then the type's fields.
// Only what the station needs is read: a heartbeat, a status (dial frequency,
// transmitting), a close, a logged QSO (its fields, or its ADIF text); any
// other type is known by its header alone.
// Every datagram is taken as hostile: each read is bounds-checked, and a
// datagram that is not a message says why in one line.
struct BNWsjtxMessage {
    static constexpr std::uint32_t kMagic = 0xadbccbda;
    static constexpr std::uint32_t kNewestSchema = 3;
    // Longer than any id WSJT-X makes (an instance name).
    static constexpr std::size_t kLongestId = 256;

    enum Type : std::uint32_t { heartbeat = 0, status = 1, qsoLogged = 5, close = 6, haltTx = 8, loggedAdif = 12 };

    std::uint32_t schema = 0;
    std::uint32_t type = 0;
    std::string id;
    // Status only.
    std::optional<std::uint64_t> dialFrequency;
    std::optional<bool> transmitting;
    // QSO Logged only.
    std::optional<BNWsjtxQso> qso;
    // Logged ADIF only: an ADIF file of one record.
    std::string adif;

    // None, with `why` set, when `bytes` is not a message of a schema known here.
    static std::optional<BNWsjtxMessage> parse(std::string_view bytes, std::string& why);
    // "Halt Tx" to the instance `id`: at once, or with `autoOnly` at the end of the period.
    static std::string haltTxDatagram(const std::string& id, bool autoOnly, std::uint32_t schema);
    // "Logged ADIF" from the instance `id`, as WSJT-X sends it to loggers.
    static std::string loggedAdifDatagram(const std::string& id, const std::string& adif, std::uint32_t schema);
};
