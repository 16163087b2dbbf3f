// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/BNSerialControl.h"
#include "model/BNPollCycle.h"
#include "platform/Image.h"
#include "platform/NotificationCenter.h"
#include "platform/Observable.h"
#include "platform/ObserverList.h"
#include "protocol/BNProtocol.h"

namespace platform {
class RunLoop;
class UserDefaults;
}  // namespace platform

// Everything the window shows about the meter, observable through change
// notices: readings, scale ends and their labels, SWR, the version, the
// connection state and picture, the meter's settings; and the polling that
// keeps them current while a meter is connected.
class BNDisplayModel : public platform::Observable, public std::enable_shared_from_this<BNDisplayModel> {
public:
    // Registers its notifications, settings defaults and settings observers,
    // applies ranging and the poll interval, and shows "Disconnected".
    // It hears its link's notices on `center`, polls on `runLoop` and keeps
    // its settings in `defaults`; all three outlive it.
    static std::shared_ptr<BNDisplayModel> create(platform::NotificationCenter& center, platform::RunLoop& runLoop,
                                                  platform::UserDefaults& defaults);
    platform::NotificationCenter& notificationCenter() const { return center_; }
    ~BNDisplayModel() override;

    // Readings and scale ends, in watts. A missing number stores 0.
    float forwardValue() const { return forwardValue_; }
    void setForwardValue(std::optional<float> value);
    float reverseValue() const { return reverseValue_; }
    void setReverseValue(std::optional<float> value);
    float forwardMinValue() const { return forwardMinValue_; }
    void setForwardMinValue(std::optional<float> value);
    float forwardMaxValue() const { return forwardMaxValue_; }
    void setForwardMaxValue(std::optional<float> value);
    float reverseMinValue() const { return reverseMinValue_; }
    void setReverseMinValue(std::optional<float> value);
    float reverseMaxValue() const { return reverseMaxValue_; }
    void setReverseMaxValue(std::optional<float> value);

    const std::optional<std::string>& version() const { return version_; }
    void setVersion(std::optional<std::string> version);

    // Derived, computed at every read.
    static std::string wattLabel(std::optional<float> value);
    std::string forwardValueLabel() const { return wattLabel(forwardValue()); }
    std::string reverseValueLabel() const { return wattLabel(reverseValue()); }
    std::string forwardMinLabel() const { return wattLabel(forwardMinValue()); }
    std::string forwardMaxLabel() const { return wattLabel(forwardMaxValue()); }
    std::string forwardMidLabel() const;
    std::string reverseMinLabel() const { return wattLabel(reverseMinValue()); }
    std::string reverseMaxLabel() const { return wattLabel(reverseMaxValue()); }
    std::string reverseMidLabel() const;
    float swrValue() const;
    std::string swrLabel() const;

    // Told once per finished poll cycle: a reverse reading that follows a
    // forward one of the same cycle, after their change notices.
    using PollCycleObserver = std::function<void(const BNPollCycle&)>;
    void addPollCycleObserver(const void* observer, PollCycleObserver callback);
    void removePollCycleObserver(const void* observer);
    // Poll cycles finished since the start.
    std::uint64_t pollCycleCount() const { return pollCycleCount_; }
    // From a cycle's forward reading until its end has been told: what is
    // read of the model now may pair this cycle's forward power with the
    // last one's reverse, and what changes now comes with the cycle's end.
    bool isInMidCycle() const { return cycleForward_.has_value(); }

    void swrChanged();
    void forwardMidValueChanged();
    void reverseMidValueChanged();

    // Connection and polling.
    bool isConnected() const { return isConnected_; }
    void setIsConnected(bool isConnected);
    const std::shared_ptr<const platform::Image>& connectedImage() const { return connectedImage_; }
    void setConnectedImage(std::shared_ptr<const platform::Image> image);
    // Not owned: with no link, or once it is gone, pushing does nothing.
    std::shared_ptr<BNSerialControl> serialControl() const { return serialControl_.lock(); }
    void setSerialControl(const std::shared_ptr<BNSerialControl>& serialControl);

    // The effective poll interval: "updateInterval" when it holds a positive
    // number, else the chosen table entry.
    float updateInterval() const;
    void setUpdateInterval(float interval);
    std::optional<std::vector<double>> updateIndexIntervals() const;
    // The one door for choosing an interval, whoever chooses (the window,
    // remote control): stores "updateIntervalIndex" when it selects a usable
    // entry of the table, else refuses it with a level-1 line and keeps the
    // interval. A hand-edited settings file goes through the same check when
    // the index is read.
    bool setUpdateIntervalIndex(std::int64_t index);
    // Whether the setter of `key` (currentRange, ledType, serialType,
    // ledDecayRate, rangeDropRate, updateIntervalIndex) would take `value`,
    // changing nothing; a refusal is logged as the setter logs it.
    bool acceptsValue(std::string_view key, std::int64_t value) const;
    // The interval choices titled below (the table may hold more).
    static constexpr std::int32_t kIntervalChoiceCount = 5;
    std::string updateIndexInterval_0() const { return intervalTitle(0); }
    std::string updateIndexInterval_1() const { return intervalTitle(1); }
    std::string updateIndexInterval_2() const { return intervalTitle(2); }
    std::string updateIndexInterval_3() const { return intervalTitle(3); }
    std::string updateIndexInterval_4() const { return intervalTitle(4); }

    void observeValueForKeyPath(const std::string& keyPath);
    void updateIntervalValue();
    // A poll cycle now, then one every interval while connected.
    void updateDisplay();
    void cancelUpdateDisplay();
    void setScanningMode(const platform::Notification& notification);
    void setConnectedMode(const platform::Notification& notification);
    void setDisconnectedMode(const platform::Notification& notification);
    void applicationWillTerminate(const platform::Notification& notification);

    // Ranging and meter settings. Values outside their lists are refused.
    std::int32_t currentRange() const { return currentRange_; }
    void setCurrentRange(std::int32_t range);
    void updateRangingValue();

    std::int32_t ledType() const { return ledType_; }
    void setLedType(std::int32_t measure);
    void setLedTypeNoUpdate(std::int32_t measure);
    std::int32_t ledTypeNoUpdate() const { return ledTypeNoUpdate_; }

    std::int32_t serialType() const { return serialType_; }
    void setSerialType(std::int32_t measure);
    void setSerialTypeNoUpdate(std::int32_t measure);
    std::int32_t serialTypeNoUpdate() const { return serialTypeNoUpdate_; }

    std::int32_t ledDecayRate() const { return ledDecayRate_; }
    void setLedDecayRate(std::int32_t rate);
    void setLedDecayRateNoUpdate(std::int32_t rate);
    std::int32_t ledDecayRateNoUpdate() const { return ledDecayRateNoUpdate_; }

    std::int32_t rangeDropRate() const { return rangeDropRate_; }
    void setRangeDropRate(std::int32_t rate);
    void setRangeDropRateNoUpdate(std::int32_t rate);
    std::int32_t rangeDropRateNoUpdate() const { return rangeDropRateNoUpdate_; }

    // Pushes "W" when "writeSettingsToFlash" is on; within 10 s of the last
    // write, once when those 10 s are over instead.
    void saveSettingsToFlash();
    static constexpr double kShortestFlashWriteInterval = 10.0;

    // The names a meter setting is announced and logged under.
    struct SettingNames {
        const char* key;
        const char* noUpdateKey;
        std::int32_t count;
        const char* label;
        const char* noUpdateLabel;
    };

private:
    // One poll cycle; from the timer, skipped while the last one is still queued.
    void poll(bool skipsWhileQueued);
    BNDisplayModel(platform::NotificationCenter& center, platform::RunLoop& runLoop, platform::UserDefaults& defaults)
        : center_(center), runLoop_(runLoop), defaults_(defaults) {}
    void init();
    void pushCommand(const std::string& command);
    std::string intervalTitle(std::size_t entry) const;
    // The table entry "updateIntervalIndex" selects, when it is a positive number.
    std::optional<float> selectedInterval() const;
    // The table's entry `index` (from 1), when it is a usable interval.
    std::optional<float> intervalAtIndex(std::int64_t index) const;
    // Stores a reading or scale end and announces it with what derives from it.
    void setValue(float& field, std::optional<float> value, const char* key, void (BNDisplayModel::*derivedChanged)(),
                  const char* labelKey);
    static bool acceptsSetting(std::int32_t value, std::int32_t count, const char* key, const char* label);
    // A NoUpdate setter: stores and announces the setting, sends nothing.
    void storeSetting(std::int32_t& field, std::int32_t value, const SettingNames& names);
    // A plain setter: runs the NoUpdate setter, then pushes the setting's
    // command and the save, announced as the setting throughout.
    void sendSetting(std::int32_t value, const SettingNames& names, void (BNDisplayModel::*noUpdateSetter)(std::int32_t),
                     const std::string& command);
    void showImageNamed(const char* name);

    float reverseValue_ = 0.0f;
    float forwardValue_ = 0.0f;
    float forwardMaxValue_ = 0.0f;
    float forwardMinValue_ = 0.0f;
    float reverseMaxValue_ = 0.0f;
    float reverseMinValue_ = 0.0f;
    bool isConnected_ = false;
    std::int32_t currentRange_ = 0;
    std::int32_t rangeDropRate_ = 0;
    std::int32_t rangeDropRateNoUpdate_ = 0;  // never written
    std::int32_t ledDecayRate_ = 0;
    std::int32_t ledDecayRateNoUpdate_ = 0;   // never written
    std::int32_t ledType_ = 0;
    std::int32_t ledTypeNoUpdate_ = 0;        // never written
    std::int32_t serialType_ = 0;
    std::int32_t serialTypeNoUpdate_ = 0;     // never written
    float updateInterval_ = 0.0f;
    std::optional<std::string> version_;
    std::shared_ptr<const platform::Image> connectedImage_;
    std::weak_ptr<BNSerialControl> serialControl_;
    std::optional<double> lastFlashWriteSeconds_;
    platform::NotificationCenter& center_;
    platform::RunLoop& runLoop_;
    platform::UserDefaults& defaults_;
    std::optional<float> cycleForward_;  // this cycle's forward reading, until its reverse one
    platform::ObserverList<const BNPollCycle&> pollCycleObservers_;
    std::uint64_t pollCycleCount_ = 0;
};
