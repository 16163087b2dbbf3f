// SPDX-License-Identifier: GPL-3.0-or-later
#include "handler/BNResponseHandler.h"

#include "log/BNLog.h"
#include "platform/Utf8.h"
#include "protocol/BNProtocol.h"

namespace {

// Takes replies off the notification center and writes what they say into the display model.
// responseReceived unwraps the notification and hands the text to parseResponse, which checks the
// frame, converts it to UTF-16 and picks a decode method by the first character. The public handle
// methods reach the same decoders through decodeWith but skip that frame check, so the field reads
// rest on the length check inside the decoders. A decoder returns true for a reply it accepts,
// even when no display model is set to receive the values.
constexpr const char* kParseLabel = "-[BNResponseHandler parseResponse:]";

// The character at `position` as the 8-bit character the protocol compares.
char lowByte(std::u16string_view units, std::size_t position) {
    return static_cast<char>(units[position] & 0xFF);
}

}  // namespace

BNResponseHandler::BNResponseHandler(platform::NotificationCenter& center) : center_(center) {
    registerForNotifications();
}

// The callback given to the center captures this object, so it has to be removed before the object
// goes away.
BNResponseHandler::~BNResponseHandler() { center_.removeObserver(this); }

void BNResponseHandler::registerForNotifications() {
    center_.addObserver(
        this, kBNCommandResponseReceived,
        [this](const platform::Notification& notification) { responseReceived(notification); });
}

void BNResponseHandler::responseReceived(const platform::Notification& notification) {
    // The pointer form of any_cast gives null instead of throwing when the object is empty or
    // holds another type, so such a notification reaches parseResponse as a missing response.
    const auto* reply = std::any_cast<std::string>(&notification.object);
    parseResponse(reply != nullptr ? std::optional<std::string>(*reply) : std::nullopt);
}

bool BNResponseHandler::parseResponse(const std::optional<std::string>& response) {
    if (!response) {
        BNLog(0, kParseLabel, "received nil response\n");
        return false;
    }
    const std::u16string units = platform::utf8ToUtf16(*response);
    // The length is tested first: back() is undefined on an empty string, and a minimum of at
    // least 1 keeps an empty reply from reaching it.
    if (units.size() < kBNMinimumFrameLength || units.back() != kBNFrameTerminator) {
        BNLog(1, kParseLabel, "received response %@ that didn't appear to be from a Brintle\n", *response);
        return false;
    }
    BNLog(3, kParseLabel, "handling %@\n", *response);
    // The frame only refers to the response and to units, so both must outlive the decoder call,
    // and a decoder must not keep the frame.
    const Frame frame{*response, units};
    switch (lowByte(units, 0)) {
        case kBNAutorangeFrame.tag: return decodeAutorange(frame);
        case kBNForwardGraphFrame.tag: return decodeForwardGraph(frame);
        case kBNReverseGraphFrame.tag: return decodeReverseGraph(frame);
        case kBNForwardPowerFrame.tag: return decodeForwardPower(frame);
        case kBNReversePowerFrame.tag: return decodeReversePower(frame);
        case kBNVersionFrame.tag: return decodeVersion(frame);
        case kBNUserSettingsFrame.tag: return decodeUserSettings(frame);
        default:
            BNLog(2, kParseLabel, "ignoring unhandled message %@\n", *response);
            return false;
    }
}

// Runs one decoder on a bare string for the handle methods. Neither the terminator nor the tag is
// looked at here, so the caller's choice of method decides how the text is read.
bool BNResponseHandler::decodeWith(const std::string& response, Decoder decoder) {
    const std::u16string units = platform::utf8ToUtf16(response);
    return (this->*decoder)(Frame{response, units});
}

bool BNResponseHandler::handleAutorange(const std::string& r) { return decodeWith(r, &BNResponseHandler::decodeAutorange); }
bool BNResponseHandler::handleForwardGraph(const std::string& r) { return decodeWith(r, &BNResponseHandler::decodeForwardGraph); }
bool BNResponseHandler::handleReverseGraph(const std::string& r) { return decodeWith(r, &BNResponseHandler::decodeReverseGraph); }
bool BNResponseHandler::handleForwardPower(const std::string& r) { return decodeWith(r, &BNResponseHandler::decodeForwardPower); }
bool BNResponseHandler::handleReversePower(const std::string& r) { return decodeWith(r, &BNResponseHandler::decodeReversePower); }
bool BNResponseHandler::handleVersion(const std::string& r) { return decodeWith(r, &BNResponseHandler::decodeVersion); }
bool BNResponseHandler::handleUserSettings(const std::string& r) { return decodeWith(r, &BNResponseHandler::decodeUserSettings); }

bool BNResponseHandler::hasLength(const Frame& frame, std::size_t length, const char* label) const {
    if (frame.units.size() == length) return true;
    BNLog(2, label, "response %@ is not correct length of %d", frame.text, static_cast<int>(length));
    return false;
}

bool BNResponseHandler::decodeGraph(const Frame& frame, std::size_t length, const char* label) {
    // The length check must stay on the left: && then skips the range code for a frame of the
    // wrong length, where that position may not exist.
    return hasLength(frame, length, label) && updateRange(lowByte(frame.units, kBNRangeCodePosition));
}

bool BNResponseHandler::decodeAutorange(const Frame& frame) {
    return decodeGraph(frame, kBNAutorangeFrame.length, "-[BNResponseHandler handleAutorange:]");
}

bool BNResponseHandler::decodeForwardGraph(const Frame& frame) {
    return decodeGraph(frame, kBNForwardGraphFrame.length, "-[BNResponseHandler handleForwardGraph:]");
}

bool BNResponseHandler::decodeReverseGraph(const Frame& frame) {
    return decodeGraph(frame, kBNReverseGraphFrame.length, "-[BNResponseHandler handleReverseGraph:]");
}

std::optional<float> BNResponseHandler::numberField(const Frame& frame, const char* label) const {
    // The forward power frame's length serves both power decoders, so a reverse power reply is
    // accepted only at that same length.
    if (!hasLength(frame, kBNForwardPowerFrame.length, label)) return std::nullopt;
    return BNReadNumberField(platform::utf16ToUtf8(frame.units.substr(kBNNumberFieldPosition, kBNNumberFieldLength)));
}

bool BNResponseHandler::decodeForwardPower(const Frame& frame) {
    const auto watts = numberField(frame, "-[BNResponseHandler handleForwardPower:]");
    if (!watts) return false;
    // Without a display model the value is dropped, yet the reply still counts as handled.
    if (displayModel_) displayModel_->setForwardValue(*watts);
    return true;
}

bool BNResponseHandler::decodeReversePower(const Frame& frame) {
    const auto watts = numberField(frame, "-[BNResponseHandler handleReversePower:]");
    if (!watts) return false;
    if (displayModel_) displayModel_->setReverseValue(*watts);
    return true;
}

bool BNResponseHandler::decodeVersion(const Frame& frame) {
    // The length check comes before substr, which throws when its start lies past the end of the
    // frame.
    if (!hasLength(frame, kBNVersionFrame.length, "-[BNResponseHandler handleVersion:]")) return false;
    if (displayModel_) {
        displayModel_->setVersion(platform::utf16ToUtf8(frame.units.substr(kBNVersionFieldPosition, kBNVersionFieldLength)));
    }
    return true;
}

bool BNResponseHandler::decodeUserSettings(const Frame& frame) {
    if (!hasLength(frame, kBNUserSettingsFrame.length, "-[BNResponseHandler handleUserSettings:]")) return false;
    if (displayModel_) {
        // The letters are not checked here: whatever number the lookup gives goes to the model,
        // and the method returns true for any letters.
        displayModel_->setLedTypeNoUpdate(averageOrPeak(lowByte(frame.units, kBNLedTypePosition)));
        displayModel_->setSerialTypeNoUpdate(averageOrPeak(lowByte(frame.units, kBNSerialTypePosition)));
        displayModel_->setLedDecayRateNoUpdate(slowMediumOrFast(lowByte(frame.units, kBNLedDecayRatePosition)));
        displayModel_->setRangeDropRateNoUpdate(slowMediumOrFast(lowByte(frame.units, kBNRangeDropRatePosition)));
    }
    return true;
}

// There are three outcomes: an unrecognised code returns false, a recognised code with a full
// scale sets the forward maximum, and a recognised code without one returns true and leaves the
// model's maximum as it was.
bool BNResponseHandler::updateRange(char code) {
    const BNRangeCode meaning = BNRangeCodeMeaning(code);
    if (!meaning.recognised) return false;
    if (meaning.fullScale && displayModel_) displayModel_->setForwardMaxValue(*meaning.fullScale);
    return true;
}

std::int32_t BNResponseHandler::averageOrPeak(char letter) const { return BNMeasureForLetter(letter); }

std::int32_t BNResponseHandler::slowMediumOrFast(char letter) const { return BNRateForLetter(letter); }
