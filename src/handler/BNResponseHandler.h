// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "platform/NotificationCenter.h"

// Turns each reply frame from the meter into display-model changes: checks
// the frame, picks a decoder by its tag, checks the exact length and decodes
// the fields. It never sends commands. Lengths and positions count UTF-16
// code units; a character beyond ASCII at the tag or a code position is
// compared by its low 8 bits.
class BNResponseHandler {
public:
    // Observes the link's replies from creation on.
    // It hears replies on `center`, which outlives it.
    explicit BNResponseHandler(platform::NotificationCenter& center);
    BNResponseHandler(const BNResponseHandler&) = delete;
    BNResponseHandler& operator=(const BNResponseHandler&) = delete;
    ~BNResponseHandler();

    void registerForNotifications();
    void responseReceived(const platform::Notification& notification);
    bool parseResponse(const std::optional<std::string>& response);

    bool handleAutorange(const std::string& response);
    bool handleForwardGraph(const std::string& response);
    bool handleReverseGraph(const std::string& response);
    bool handleForwardPower(const std::string& response);
    bool handleReversePower(const std::string& response);
    bool handleVersion(const std::string& response);
    bool handleUserSettings(const std::string& response);

    bool updateRange(char code);
    std::int32_t averageOrPeak(char letter) const;
    std::int32_t slowMediumOrFast(char letter) const;

    const std::shared_ptr<BNDisplayModel>& displayModel() const { return displayModel_; }
    void setDisplayModel(std::shared_ptr<BNDisplayModel> displayModel) { displayModel_ = std::move(displayModel); }
    const std::shared_ptr<BNSerialControl>& serialControl() const { return serialControl_; }
    void setSerialControl(std::shared_ptr<BNSerialControl> serialControl) { serialControl_ = std::move(serialControl); }

private:
    platform::NotificationCenter& center_;
    // A reply as received and as UTF-16 units, converted once per reply.
    struct Frame {
        const std::string& text;
        std::u16string_view units;
    };
    using Decoder = bool (BNResponseHandler::*)(const Frame&);

    bool decodeWith(const std::string& response, Decoder decoder);
    // Whether the frame has the decoder's exact length; logs the mismatch under `label`.
    bool hasLength(const Frame& frame, std::size_t length, const char* label) const;
    bool decodeGraph(const Frame& frame, std::size_t length, const char* label);
    std::optional<float> numberField(const Frame& frame, const char* label) const;

    bool decodeAutorange(const Frame& frame);
    bool decodeForwardGraph(const Frame& frame);
    bool decodeReverseGraph(const Frame& frame);
    bool decodeForwardPower(const Frame& frame);
    bool decodeReversePower(const Frame& frame);
    bool decodeVersion(const Frame& frame);
    bool decodeUserSettings(const Frame& frame);

    std::shared_ptr<BNDisplayModel> displayModel_;
    std::shared_ptr<BNSerialControl> serialControl_;
};
