#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
    BNResponseHandler();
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
    // The frame's UTF-16 units when it has the decoder's exact length; else
    // logs the mismatch under `label` and gives none.
    std::optional<std::u16string> frameOfLength(const std::string& response, std::size_t length,
                                                const char* label) const;
    bool handleGraph(const std::string& response, std::size_t length, const char* label);
    std::optional<float> numberField(const std::string& response, const char* label) const;

    std::shared_ptr<BNDisplayModel> displayModel_;
    std::shared_ptr<BNSerialControl> serialControl_;
};
