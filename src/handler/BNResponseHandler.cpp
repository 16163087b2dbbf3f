#include "handler/BNResponseHandler.h"

#include "log/BNLog.h"
#include "platform/Utf8.h"
#include "protocol/BNProtocol.h"

namespace {

constexpr const char* kParseLabel = "-[BNResponseHandler parseResponse:]";

// The character at `position` as the 8-bit character the protocol compares.
char lowByte(const std::u16string& units, std::size_t position) {
    return static_cast<char>(units[position] & 0xFF);
}

}  // namespace

BNResponseHandler::BNResponseHandler() { registerForNotifications(); }

BNResponseHandler::~BNResponseHandler() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void BNResponseHandler::registerForNotifications() {
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kBNCommandResponseReceived,
        [this](const platform::Notification& notification) { responseReceived(notification); });
}

void BNResponseHandler::responseReceived(const platform::Notification& notification) {
    const auto* reply = std::any_cast<std::string>(&notification.object);
    parseResponse(reply != nullptr ? std::optional<std::string>(*reply) : std::nullopt);
}

bool BNResponseHandler::parseResponse(const std::optional<std::string>& response) {
    if (!response) {
        BNLog(0, kParseLabel, __LINE__, "received nil response\n");
        return false;
    }
    const std::u16string units = platform::utf8ToUtf16(*response);
    if (units.size() < kBNMinimumFrameLength || units.back() != kBNFrameTerminator) {
        BNLog(1, kParseLabel, __LINE__, "received response %@ that didn't appear to be from a Brintle\n", *response);
        return false;
    }
    BNLog(3, kParseLabel, __LINE__, "handling %@\n", *response);
    switch (lowByte(units, 0)) {
        case kBNAutorangeFrame.tag: return handleAutorange(*response);
        case kBNForwardGraphFrame.tag: return handleForwardGraph(*response);
        case kBNReverseGraphFrame.tag: return handleReverseGraph(*response);
        case kBNForwardPowerFrame.tag: return handleForwardPower(*response);
        case kBNReversePowerFrame.tag: return handleReversePower(*response);
        case kBNVersionFrame.tag: return handleVersion(*response);
        case kBNUserSettingsFrame.tag: return handleUserSettings(*response);
        default:
            BNLog(2, kParseLabel, __LINE__, "ignoring unhandled message %@\n", *response);
            return false;
    }
}

std::optional<std::u16string> BNResponseHandler::frameOfLength(const std::string& response, std::size_t length,
                                                               const char* label) const {
    std::u16string units = platform::utf8ToUtf16(response);
    if (units.size() != length) {
        BNLog(2, label, __LINE__, "response %@ is not correct length of %d", response, static_cast<int>(length));
        return std::nullopt;
    }
    return units;
}

bool BNResponseHandler::handleGraph(const std::string& response, std::size_t length, const char* label) {
    const auto frame = frameOfLength(response, length, label);
    return frame && updateRange(lowByte(*frame, kBNRangeCodePosition));
}

bool BNResponseHandler::handleAutorange(const std::string& response) {
    return handleGraph(response, kBNAutorangeFrame.length, "-[BNResponseHandler handleAutorange:]");
}

bool BNResponseHandler::handleForwardGraph(const std::string& response) {
    return handleGraph(response, kBNForwardGraphFrame.length, "-[BNResponseHandler handleForwardGraph:]");
}

bool BNResponseHandler::handleReverseGraph(const std::string& response) {
    return handleGraph(response, kBNReverseGraphFrame.length, "-[BNResponseHandler handleReverseGraph:]");
}

std::optional<float> BNResponseHandler::numberField(const std::string& response, const char* label) const {
    const auto frame = frameOfLength(response, kBNForwardPowerFrame.length, label);
    if (!frame) return std::nullopt;
    return BNReadNumberField(platform::utf16ToUtf8(frame->substr(kBNNumberFieldPosition, kBNNumberFieldLength)));
}

bool BNResponseHandler::handleForwardPower(const std::string& response) {
    const auto watts = numberField(response, "-[BNResponseHandler handleForwardPower:]");
    if (!watts) return false;
    if (displayModel_) displayModel_->setForwardValue(*watts);
    return true;
}

bool BNResponseHandler::handleReversePower(const std::string& response) {
    const auto watts = numberField(response, "-[BNResponseHandler handleReversePower:]");
    if (!watts) return false;
    if (displayModel_) displayModel_->setReverseValue(*watts);
    return true;
}

bool BNResponseHandler::handleVersion(const std::string& response) {
    const auto frame = frameOfLength(response, kBNVersionFrame.length, "-[BNResponseHandler handleVersion:]");
    if (!frame) return false;
    if (displayModel_) {
        displayModel_->setVersion(platform::utf16ToUtf8(frame->substr(kBNVersionFieldPosition, kBNVersionFieldLength)));
    }
    return true;
}

bool BNResponseHandler::handleUserSettings(const std::string& response) {
    const auto frame = frameOfLength(response, kBNUserSettingsFrame.length, "-[BNResponseHandler handleUserSettings:]");
    if (!frame) return false;
    if (displayModel_) {
        displayModel_->setLedTypeNoUpdate(averageOrPeak(lowByte(*frame, kBNLedTypePosition)));
        displayModel_->setSerialTypeNoUpdate(averageOrPeak(lowByte(*frame, kBNSerialTypePosition)));
        displayModel_->setLedDecayRateNoUpdate(slowMediumOrFast(lowByte(*frame, kBNLedDecayRatePosition)));
        displayModel_->setRangeDropRateNoUpdate(slowMediumOrFast(lowByte(*frame, kBNRangeDropRatePosition)));
    }
    return true;
}

bool BNResponseHandler::updateRange(char code) {
    const BNRangeCode meaning = BNRangeCodeMeaning(code);
    if (!meaning.recognised) return false;
    if (meaning.fullScale && displayModel_) displayModel_->setForwardMaxValue(*meaning.fullScale);
    return true;
}

std::int32_t BNResponseHandler::averageOrPeak(char letter) const { return BNMeasureForLetter(letter); }

std::int32_t BNResponseHandler::slowMediumOrFast(char letter) const { return BNRateForLetter(letter); }
