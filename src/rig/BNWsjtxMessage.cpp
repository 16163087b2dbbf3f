// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/BNWsjtxMessage.h"

#include <ctime>
#include <limits>

#include "platform/Utf8.h"

namespace {

constexpr std::uint32_t kNullLength = 0xffffffff;

// Reads QDataStream's big-endian fields; the first read past the end fails
// this and every later read.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    bool failed() const { return failed_; }

    std::optional<std::uint64_t> unsignedOf(std::size_t size) {
        if (failed_ || bytes_.size() - offset_ < size) return fail();
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[offset_ + i]);
        offset_ += size;
        return value;
    }
    std::optional<std::uint32_t> quint32() {
        const auto value = unsignedOf(4);
        return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
    }
    std::optional<std::int64_t> qint64() {
        const auto value = unsignedOf(8);
        return value ? std::optional<std::int64_t>(static_cast<std::int64_t>(*value)) : std::nullopt;
    }
    std::optional<bool> boolean() {
        const auto value = unsignedOf(1);
        return value ? std::optional<bool>(*value != 0) : std::nullopt;
    }
    // A QByteArray of UTF-8; a null one reads as empty.
    std::optional<std::string> utf8() {
        const auto length = quint32();
        if (!length) return std::nullopt;
        if (*length == kNullLength) return std::string();
        if (bytes_.size() - offset_ < *length) return fail();
        std::string text(bytes_.substr(offset_, *length));
        offset_ += *length;
        return text;
    }
    // A QString (UTF-16) skipped: only its length is read.
    void skipQString() {
        const auto length = quint32();
        if (!length || *length == kNullLength) return;
        if (bytes_.size() - offset_ < *length) {
            fail();
            return;
        }
        offset_ += *length;
    }
    bool atEnd() const { return offset_ == bytes_.size(); }

private:
    std::nullopt_t fail() {
        failed_ = true;
        return std::nullopt;
    }

    std::string_view bytes_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

void appendQuint32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}

constexpr std::int64_t kJulianDayOfUnixEpoch = 2440588;
constexpr std::uint32_t kMillisecondsADay = 86'400'000;

// Qt 5.4's QDateTime: a Julian day, milliseconds since midnight, then how
// the time is meant (local, UTC, an offset from UTC, a named zone).
// None for a null date or time, and for a named zone, which we cannot place.
std::optional<BNWsjtxQso::Time> readDateTime(FieldReader& reader) {
    const auto julianDay = reader.qint64();
    const auto milliseconds = reader.quint32();
    const auto spec = reader.unsignedOf(1);
    if (!spec) return std::nullopt;
    std::int64_t offsetSeconds = 0;
    if (*spec == 2) {
        const auto offset = reader.quint32();
        if (!offset) return std::nullopt;
        offsetSeconds = static_cast<std::int32_t>(*offset);
    } else if (*spec == 3) {
        reader.skipQString();
        return std::nullopt;
    } else if (*spec > 3) {
        return std::nullopt;
    }
    // Beyond ±1e8 days (Qt's null date among them) is no QSO's date.
    if (*milliseconds >= kMillisecondsADay || *julianDay < -100'000'000 || *julianDay > 100'000'000) return std::nullopt;
    const std::int64_t day = *julianDay - kJulianDayOfUnixEpoch;
    std::int64_t seconds = day * 86'400 + *milliseconds / 1000 - offsetSeconds;
    if (*spec == 0) {
        // This machine's local time: WSJT-X beside it has the same zone.
        std::tm local{};
        const std::time_t asIfUtc = static_cast<std::time_t>(seconds);
        ::gmtime_r(&asIfUtc, &local);
        local.tm_isdst = -1;
        seconds = static_cast<std::int64_t>(std::mktime(&local));
    }
    return BNWsjtxQso::Time(std::chrono::seconds(seconds)) + std::chrono::milliseconds(*milliseconds % 1000);
}

// QSO Logged: id, time off, DX call, DX grid, TX frequency, mode, reports
// sent and received, TX power, comments, name, time on, operator, my call,
// my grid, exchanges sent and received, and in newer versions the
// propagation mode.
bool readQso(FieldReader& reader, BNWsjtxMessage& message, std::string& why) {
    BNWsjtxQso qso;
    qso.timeOff = readDateTime(reader);
    std::string* const before[] = {&qso.dxCall, &qso.dxGrid};
    std::string* const middle[] = {&qso.mode, &qso.reportSent, &qso.reportReceived, &qso.txPower, &qso.comments, &qso.name};
    std::string* const after[] = {&qso.operatorCall, &qso.myCall, &qso.myGrid, &qso.exchangeSent, &qso.exchangeReceived};
    for (std::string* field : before) *field = reader.utf8().value_or("");
    qso.txFrequency = reader.unsignedOf(8).value_or(0);
    for (std::string* field : middle) *field = reader.utf8().value_or("");
    qso.timeOn = readDateTime(reader);
    for (std::string* field : after) *field = reader.utf8().value_or("");
    if (reader.failed()) {
        why = "a WSJT-X QSO Logged cut short";
        return false;
    }
    if (!reader.atEnd()) qso.propagationMode = reader.utf8().value_or("");
    for (const std::string* field : {&qso.dxCall, &qso.dxGrid, &qso.mode, &qso.reportSent, &qso.reportReceived,
                                     &qso.txPower, &qso.comments, &qso.name, &qso.operatorCall, &qso.myCall,
                                     &qso.myGrid, &qso.exchangeSent, &qso.exchangeReceived, &qso.propagationMode}) {
        if (!platform::isValidUtf8(*field)) {
            why = "a WSJT-X QSO Logged whose text is not UTF-8";
            return false;
        }
    }
    message.qso = std::move(qso);
    return true;
}

bool readLoggedAdif(FieldReader& reader, BNWsjtxMessage& message, std::string& why) {
    auto adif = reader.utf8();
    if (!adif) {
        why = "a WSJT-X Logged ADIF cut short";
        return false;
    }
    if (!platform::isValidUtf8(*adif)) {
        why = "a WSJT-X Logged ADIF whose text is not UTF-8";
        return false;
    }
    message.adif = std::move(*adif);
    return true;
}

// Status: id, dial frequency, mode, DX call, report, TX mode, TX enabled, transmitting, ...
bool readStatus(FieldReader& reader, BNWsjtxMessage& message) {
    message.dialFrequency = reader.unsignedOf(8);
    for (int skipped = 0; skipped < 4; ++skipped) reader.utf8();  // mode, DX call, report, TX mode
    reader.boolean();                                               // TX enabled
    message.transmitting = reader.boolean();
    return !reader.failed();
}

}  // namespace

std::optional<BNWsjtxMessage> BNWsjtxMessage::parse(std::string_view bytes, std::string& why) {
    FieldReader reader(bytes);
    BNWsjtxMessage message;
    const auto magic = reader.quint32();
    if (magic != kMagic) {
        why = "not a WSJT-X message (no magic number)";
        return std::nullopt;
    }
    const auto schema = reader.quint32();
    const auto type = reader.quint32();
    if (!type) {
        why = "a WSJT-X message cut short in its header";
        return std::nullopt;
    }
    if (*schema < 1 || *schema > kNewestSchema) {
        why = "a WSJT-X message of schema " + std::to_string(*schema) + ", unknown here";
        return std::nullopt;
    }
    message.schema = *schema;
    message.type = *type;
    auto id = reader.utf8();
    if (!id) {
        why = "a WSJT-X message cut short in its id";
        return std::nullopt;
    }
    if (id->size() > kLongestId || !platform::isValidUtf8(*id)) {
        why = id->size() > kLongestId ? "a WSJT-X message with an id longer than 256 bytes"
                                      : "a WSJT-X message whose id is not UTF-8";
        return std::nullopt;
    }
    message.id = std::move(*id);
    if (message.type == status && !readStatus(reader, message)) {
        why = "a WSJT-X status cut short";
        return std::nullopt;
    }
    if (message.type == qsoLogged && !readQso(reader, message, why)) return std::nullopt;
    if (message.type == loggedAdif && !readLoggedAdif(reader, message, why)) return std::nullopt;
    return message;
}

namespace {

// A UTF-8 text as the messages carry it: its length in bytes, then the bytes.
void appendText(std::string& out, const std::string& text) {
    appendQuint32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Every message begins alike: the magic number, the schema, the type, the sender's id.
std::string headed(std::uint32_t type, const std::string& id, std::uint32_t schema) {
    std::string out;
    appendQuint32(out, BNWsjtxMessage::kMagic);
    appendQuint32(out, schema);
    appendQuint32(out, type);
    appendText(out, id);
    return out;
}

}  // namespace

std::string BNWsjtxMessage::haltTxDatagram(const std::string& id, bool autoOnly, std::uint32_t schema) {
    std::string out = headed(haltTx, id, schema);
    out += static_cast<char>(autoOnly ? 1 : 0);
    return out;
}

std::string BNWsjtxMessage::loggedAdifDatagram(const std::string& id, const std::string& adif, std::uint32_t schema) {
    std::string out = headed(loggedAdif, id, schema);
    appendText(out, adif);
    return out;
}
