#include "rig/BNWsjtxMessage.h"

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
    return message;
}

std::string BNWsjtxMessage::haltTxDatagram(const std::string& id, bool autoOnly, std::uint32_t schema) {
    std::string out;
    appendQuint32(out, kMagic);
    appendQuint32(out, schema);
    appendQuint32(out, haltTx);
    appendQuint32(out, static_cast<std::uint32_t>(id.size()));
    out += id;
    out += static_cast<char>(autoOnly ? 1 : 0);
    return out;
}
