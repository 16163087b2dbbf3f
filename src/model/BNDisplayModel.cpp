// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/BNDisplayModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "log/BNLog.h"
#include "model/BNReadingLabels.h"
#include "platform/ApplicationNotifications.h"
#include "platform/ImageRegistry.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "protocol/BNProtocol.h"
#include "names/BNNames.h"

namespace {

// Holds the meter's readings, settings and connection state for observers, and turns changes into
// commands for the link. Connection notices start and stop a polling cycle that reschedules itself
// through the run loop. Readings arrive through the value setters, which also announce the labels
// derived from them, and a forward value followed by a reverse one completes a poll cycle. Meter
// settings have two setters: the NoUpdate one only stores and announces, the plain one also sends
// a command and asks for a flash write. The link is held weakly, so commands are dropped once it
// is gone.
constexpr const char* kUpdateDisplay = "updateDisplay";
constexpr const char* kSaveSettingsToFlash = "saveSettingsToFlash";
// Polls at this interval when no valid one has been chosen yet.
constexpr float kFallbackInterval = 0.25f;
// These counts are exclusive upper bounds for acceptsSetting(): a measure may be 0 or 1, a rate 0,
// 1 or 2.
constexpr std::int32_t kMeasureCount = 2;
constexpr std::int32_t kRateCount = 3;

// Bounds of a poll interval from the settings file: faster would flood the
// meter, slower would look connected while nothing is polled.
constexpr double kShortestInterval = 0.05;
constexpr double kLongestInterval = 3600.0;

// NaN fails both comparisons, so the placeholder updateIndexIntervals() uses for an entry that is
// not a number is refused here too.
bool isUsableInterval(double seconds) { return seconds >= kShortestInterval && seconds <= kLongestInterval; }

void registerSettingRules() {
    // A switch may be stored as a boolean or as a number from 0 to 1.
    auto isSwitch = [](const platform::UserDefaults::Value& value) {
        return value.is_boolean() || platform::UserDefaults::isNumberBetween(value, 0, 1, true);
    };
    platform::UserDefaults::registerRule(kBNSettingAutomaticRanging, isSwitch);
    platform::UserDefaults::registerRule(kBNSettingWriteSettingsToFlash, isSwitch);
}

}  // namespace

std::shared_ptr<BNDisplayModel> BNDisplayModel::create(platform::NotificationCenter& center, platform::RunLoop& runLoop,
                                                       platform::UserDefaults& defaults) {
    // init() runs only once a shared_ptr owns the model, because poll() and saveSettingsToFlash()
    // call shared_from_this(), which does not work inside the constructor.
    std::shared_ptr<BNDisplayModel> model(new BNDisplayModel(center, runLoop, defaults));
    model->init();
    return model;
}

void BNDisplayModel::init() {
    auto& center = center_;
    center.addObserver(this, platform::kApplicationWillTerminateNotification,
                       [this](const platform::Notification& n) { applicationWillTerminate(n); });
    center.addObserver(this, kBNSerialControlDisconnectedNotification,
                       [this](const platform::Notification& n) { setDisconnectedMode(n); });
    center.addObserver(this, kBNSerialControlConnectedNotification,
                       [this](const platform::Notification& n) { setConnectedMode(n); });
    center.addObserver(this, kBNSerialControlScanningNotification,
                       [this](const platform::Notification& n) { setScanningMode(n); });

    registerSettingRules();
    // The index counts from 1, so the default 1 selects 0.25 seconds. The 0.0 for
    // kBNSettingUpdateInterval is below the shortest usable interval, so the table decides until
    // someone sets an override.
    defaults_.registerDefaults({{kBNSettingAutomaticRanging, true},
                                 {kBNSettingWriteSettingsToFlash, true},
                                 {kBNSettingUpdateIndexIntervals, {0.25, 0.5, 1.0, 2.0, 5.0}},
                                 {kBNSettingUpdateIntervalIndex, 1},
                                 {kBNSettingUpdateInterval, 0.0}});
    // The override kBNSettingUpdateInterval is not observed. updateInterval() reads it afresh
    // whenever a poll is scheduled, so a change takes effect from the next scheduling.
    for (const char* key : {kBNSettingAutomaticRanging, kBNSettingUpdateIntervalIndex}) {
        defaults_.addObserver(this, key, [this](const std::string& keyPath) { observeValueForKeyPath(keyPath); });
    }

    // These come after the defaults are registered, since both read settings. No link is joined
    // yet, so the commands they push go nowhere; setConnectedMode() sends them again.
    updateRangingValue();
    updateIntervalValue();
    showImageNamed("Disconnected");
}

BNDisplayModel::~BNDisplayModel() {
    // The registered callbacks capture a bare `this`, so they must be gone before the model is.
    center_.removeObserver(this);
    defaults_.removeObserver(this);
}

// MARK: Readings and labels

void BNDisplayModel::setValue(float& field, std::optional<float> value, const char* key,
                              void (BNDisplayModel::*derivedChanged)(), const char* labelKey) {
    // The label's change is announced inside the value's own, after the field is set, so an
    // observer of the label that reads it back gets text made from the new value. A missing value
    // is stored as 0.
    willChangeValueForKey(key);
    field = value.value_or(0.0f);
    (this->*derivedChanged)();
    willChangeValueForKey(labelKey);
    didChangeValueForKey(labelKey);
    didChangeValueForKey(key);
}

void BNDisplayModel::setForwardValue(std::optional<float> value) {
    setValue(forwardValue_, value, kBNPropertyForwardValue, &BNDisplayModel::swrChanged, kBNPropertyForwardValueLabel);
    // Opens a poll cycle. If another forward value comes before a reverse one, it replaces this
    // one, so a cycle pairs the latest forward value with the reverse value that follows.
    cycleForward_ = forwardValue_;
}

void BNDisplayModel::setReverseValue(std::optional<float> value) {
    setValue(reverseValue_, value, kBNPropertyReverseValue, &BNDisplayModel::swrChanged, kBNPropertyReverseValueLabel);
    // A poll asks for forward power, then reverse: the second ends the cycle.
    if (!cycleForward_) return;
    const BNPollCycle cycle{*cycleForward_, reverseValue_, platform::nanosecondsToSeconds(runLoop_.now())};
    ++pollCycleCount_;
    // Still in the cycle while it is told: what its observers change comes with its end.
    pollCycleObservers_.deliver("", cycle);
    // Without this, a second reverse value with no new forward value would count as another cycle
    // and pair with an old reading.
    cycleForward_.reset();
}

void BNDisplayModel::addPollCycleObserver(const void* observer, PollCycleObserver callback) {
    pollCycleObservers_.add(observer, "", std::move(callback));
}

void BNDisplayModel::removePollCycleObserver(const void* observer) { pollCycleObservers_.removeOwner(observer); }

void BNDisplayModel::setForwardMaxValue(std::optional<float> value) {
    // The middle label depends on both ends of the scale, so a change of either end announces it
    // as well.
    setValue(forwardMaxValue_, value, kBNPropertyForwardMaxValue, &BNDisplayModel::forwardMidValueChanged, kBNPropertyForwardMaxLabel);
}

void BNDisplayModel::setForwardMinValue(std::optional<float> value) {
    setValue(forwardMinValue_, value, kBNPropertyForwardMinValue, &BNDisplayModel::forwardMidValueChanged, kBNPropertyForwardMinLabel);
}

void BNDisplayModel::setReverseMaxValue(std::optional<float> value) {
    setValue(reverseMaxValue_, value, kBNPropertyReverseMaxValue, &BNDisplayModel::reverseMidValueChanged, kBNPropertyReverseMaxLabel);
}

void BNDisplayModel::setReverseMinValue(std::optional<float> value) {
    setValue(reverseMinValue_, value, kBNPropertyReverseMinValue, &BNDisplayModel::reverseMidValueChanged, kBNPropertyReverseMinLabel);
}

void BNDisplayModel::setVersion(std::optional<std::string> version) {
    willChangeValueForKey(kBNPropertyVersion);
    version_ = std::move(version);
    didChangeValueForKey(kBNPropertyVersion);
}

std::string BNDisplayModel::wattLabel(std::optional<float> value) {
    // A missing value is labelled as 0 watts, matching how setValue() stores it.
    return BNWattLabelText(static_cast<double>(value.value_or(0.0f)), BNUserDecimalSeparator());
}

std::string BNDisplayModel::forwardMidLabel() const {
    return BNWattLabelText(BNMidScaleValue(forwardMaxValue_, forwardMinValue_), BNUserDecimalSeparator());
}

std::string BNDisplayModel::reverseMidLabel() const {
    return BNWattLabelText(BNMidScaleValue(reverseMaxValue_, reverseMinValue_), BNUserDecimalSeparator());
}

// The ratio is computed on each call and never stored, so observers learn of a change only through
// swrChanged(), which both the forward and the reverse setter trigger.
float BNDisplayModel::swrValue() const { return BNSwrValue(forwardValue_, reverseValue_); }

std::string BNDisplayModel::swrLabel() const { return BNSwrLabelText(swrValue()); }

void BNDisplayModel::swrChanged() {
    willChangeValueForKey(kBNPropertySwrLabel);
    willChangeValueForKey(kBNPropertySwrValue);
    didChangeValueForKey(kBNPropertySwrLabel);
    didChangeValueForKey(kBNPropertySwrValue);
}

void BNDisplayModel::forwardMidValueChanged() {
    willChangeValueForKey(kBNPropertyForwardMidLabel);
    didChangeValueForKey(kBNPropertyForwardMidLabel);
}

void BNDisplayModel::reverseMidValueChanged() {
    willChangeValueForKey(kBNPropertyReverseMidLabel);
    didChangeValueForKey(kBNPropertyReverseMidLabel);
}

// MARK: Connection and polling

void BNDisplayModel::setIsConnected(bool isConnected) {
    willChangeValueForKey(kBNPropertyIsConnected);
    isConnected_ = isConnected;
    didChangeValueForKey(kBNPropertyIsConnected);
}

void BNDisplayModel::setConnectedImage(std::shared_ptr<const platform::Image> image) {
    willChangeValueForKey(kBNPropertyConnectedImage);
    connectedImage_ = std::move(image);
    didChangeValueForKey(kBNPropertyConnectedImage);
}

void BNDisplayModel::showImageNamed(const char* name) {
    setConnectedImage(platform::ImageRegistry::shared().imageNamed(name));
}

void BNDisplayModel::setSerialControl(const std::shared_ptr<BNSerialControl>& serialControl) {
    willChangeValueForKey(kBNPropertySerialControl);
    serialControl_ = serialControl;
    didChangeValueForKey(kBNPropertySerialControl);
}

void BNDisplayModel::pushCommand(const std::string& command) {
    // The link is locked for the length of the call, so it cannot be destroyed while it takes the
    // command.
    if (auto link = serialControl_.lock()) link->pushCommand(command);
}

float BNDisplayModel::updateInterval() const {
    const double override = defaults_.doubleForKey(kBNSettingUpdateInterval);
    // A usable override from the settings wins over the interval chosen from the table. With an
    // override of 3 and table choice 0.5 this returns 3; with an override of 0 it returns 0.5.
    return isUsableInterval(override) ? static_cast<float>(override) : updateInterval_;
}

void BNDisplayModel::setUpdateInterval(float interval) {
    willChangeValueForKey(kBNPropertyUpdateInterval);
    updateInterval_ = interval;
    didChangeValueForKey(kBNPropertyUpdateInterval);
}

std::optional<std::vector<double>> BNDisplayModel::updateIndexIntervals() const {
    const auto list = defaults_.objectForKey(kBNSettingUpdateIndexIntervals);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<double> intervals;
    // An entry that is not a number becomes NaN instead of being skipped, so the entries after it
    // keep their positions and the stored index still selects the same one.
    for (const auto& entry : *list) intervals.push_back(entry.is_number() ? entry.get<double>() : std::nan(""));
    return intervals;
}

std::string BNDisplayModel::intervalTitle(std::size_t entry) const {
    const auto intervals = updateIndexIntervals();
    // `entry` counts from 0 here, unlike the stored index, which counts from 1: entry 0 of the
    // default table gives "0.25".
    if (!intervals || entry >= intervals->size()) return "";
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>((*intervals)[entry])).ptr;
    return std::string(buffer, end);
}

void BNDisplayModel::observeValueForKeyPath(const std::string& keyPath) {
    if (keyPath == kBNSettingAutomaticRanging) {
        updateRangingValue();
    } else if (keyPath == kBNSettingUpdateIntervalIndex) {
        updateIntervalValue();
    }
}

bool BNDisplayModel::setUpdateIntervalIndex(std::int64_t index) {
    if (!acceptsValue(kBNSettingUpdateIntervalIndex, index)) return false;
    // Only the setting is written here. The observer registered in init() then calls
    // updateIntervalValue(), which applies the interval and restarts polling.
    defaults_.setObject(index, kBNSettingUpdateIntervalIndex);
    return true;
}

std::optional<float> BNDisplayModel::selectedInterval() const {
    return intervalAtIndex(defaults_.integerForKey(kBNSettingUpdateIntervalIndex));
}

std::optional<float> BNDisplayModel::intervalAtIndex(std::int64_t index) const {
    const auto intervals = updateIndexIntervals();
    // With the default table, index 2 gives element 1, which is 0.5 seconds. Index 0 or 6 gives
    // nothing, and so does an entry outside the usable range.
    if (!intervals || index < 1 || index > static_cast<std::int64_t>(intervals->size())) return std::nullopt;
    const double interval = (*intervals)[static_cast<std::size_t>(index - 1)];
    if (!isUsableInterval(interval)) return std::nullopt;
    return static_cast<float>(interval);
}

void BNDisplayModel::updateIntervalValue() {
    const char* label = "-[BNDisplayModel updateIntervalValue]";
    if (const auto interval = selectedInterval()) {
        setUpdateInterval(*interval);
    } else {
        // An interval already in use is kept when the new index is bad; the fallback is only for a
        // model that has none, since polling with a delay of 0 would never pause.
        if (updateInterval_ <= 0.0f) setUpdateInterval(kFallbackInterval);
        BNLog(1, label, "\"updateIntervalIndex\" %lld does not select an interval of 0.05 to 3600 seconds in \"updateIndexIntervals\"; "
              "keeping %0.2f seconds\n",
              static_cast<long long>(defaults_.integerForKey(kBNSettingUpdateIntervalIndex)),
              static_cast<double>(updateInterval_));
    }
    // 0 means "use the table"; anything else must be a positive number.
    const auto override = defaults_.objectForKey(kBNSettingUpdateInterval);
    // This only reports the value. updateInterval() does its own range check, so polling goes on
    // with the interval from the table.
    if (override && !(override->is_number() && (override->get<double>() == 0.0 || isUsableInterval(override->get<double>())))) {
        BNLog(1, label, "ignoring \"updateInterval\" %@: it is neither 0 nor 0.05 to 3600 seconds\n", override->dump());
    }
    // Restarting makes the new interval count at once. Otherwise a change from 3600 seconds to 1
    // would wait for the old delay to run out, and without the cancel two chains of polls would
    // run side by side.
    cancelUpdateDisplay();
    updateDisplay();
    BNLog(2, label, "set update interval to %0.2f\n", static_cast<double>(updateInterval()));
}

void BNDisplayModel::updateDisplay() { poll(false); }

// Pushes one round of requests, forward power before reverse because setReverseValue() closes the
// cycle, and schedules the next round. A direct call through updateDisplay() always sends; the
// timed ones pass true and skip their round while commands are still queued. A skipped round still
// schedules the next, so polling resumes by itself once the queue is empty.
void BNDisplayModel::poll(bool skipsWhileQueued) {
    const auto link = serialControl_.lock();
    if (skipsWhileQueued && link && link->queuedCommandCount() > 0) {
        // A slow meter, or a short interval: a backlog would only grow, and
        // a setting changed by the user would wait behind it.
        BNLog(2, "-[BNDisplayModel updateDisplay]", "skipping a poll: %zu commands of the last are still queued\n",
              link->queuedCommandCount());
    } else {
        for (char command : {kBNCommandForwardPower, kBNCommandReversePower, kBNCommandForwardGraph, kBNCommandReverseGraph}) {
            pushCommand(BNCommand(command));
        }
    }
    // The chain ends here when the connection is lost; setConnectedMode() starts it again.
    if (!isConnected_) return;
    runLoop_.performAfterDelay(shared_from_this(), kUpdateDisplay,
                                                static_cast<double>(updateInterval()), [this] { poll(true); });
}

// Requests are told apart by name, so this leaves a delayed flash write, scheduled as
// kSaveSettingsToFlash, in place.
void BNDisplayModel::cancelUpdateDisplay() { runLoop_.cancelPerformRequests(this, kUpdateDisplay); }

void BNDisplayModel::setScanningMode(const platform::Notification& /*notification*/) {
    // A forward value from the old connection must not pair with a reverse value from the next
    // one.
    cycleForward_.reset();
    // A scheduled poll is not cancelled here, but once it fires poll() sees isConnected_ false and
    // schedules no further one.
    setIsConnected(false);
    showImageNamed("Scanning");
}

void BNDisplayModel::setConnectedMode(const platform::Notification& /*notification*/) {
    cycleForward_.reset();
    // Must come before updateDisplay(): poll() schedules the next round only while isConnected_ is
    // true, so in the other order a single round would be sent and polling would stop.
    setIsConnected(true);
    pushCommand(BNCommand(kBNCommandUserSettings));
    updateRangingValue();
    // A cycle still pending from before a rescan would otherwise poll beside this one.
    cancelUpdateDisplay();
    updateDisplay();
    // The probe's answer is never decoded, so the version must be asked for.
    pushCommand(BNCommand(kBNCommandVersion));
    showImageNamed("Connected");
}

void BNDisplayModel::setDisconnectedMode(const platform::Notification& /*notification*/) {
    cycleForward_.reset();
    setIsConnected(false);
    // Unlike setScanningMode(), this also drops the scheduled poll, so no further round is pushed
    // after a disconnect.
    cancelUpdateDisplay();
    showImageNamed("Disconnected");
}

void BNDisplayModel::applicationWillTerminate(const platform::Notification& /*notification*/) {}

// MARK: Ranging and meter settings

void BNDisplayModel::setCurrentRange(std::int32_t range) {
    if (!acceptsSetting(range, kBNRangeCount, kBNPropertyCurrentRange, "-[BNDisplayModel setCurrentRange:]")) return;
    willChangeValueForKey(kBNPropertyCurrentRange);
    // The field is set before updateRangingValue(), which reads it to build the command. While
    // automatic ranging is on, the range is only remembered and the automatic command is sent
    // instead; it goes to the meter once the switch is turned off.
    currentRange_ = range;
    updateRangingValue();
    didChangeValueForKey(kBNPropertyCurrentRange);
}

void BNDisplayModel::updateRangingValue() {
    // A fixed range is sent as an offset from its base command, so currentRange_ must stay within
    // the bounds setCurrentRange() checks. Both graph requests are pushed after the ranging
    // command.
    pushCommand(defaults_.boolForKey(kBNSettingAutomaticRanging) ? BNCommand(kBNCommandAutomaticRanging)
                                                         : BNCommandWithOffset(kBNCommandFixedRangeBase, currentRange_));
    pushCommand(BNCommand(kBNCommandForwardGraph));
    pushCommand(BNCommand(kBNCommandReverseGraph));
}

bool BNDisplayModel::acceptsSetting(std::int32_t value, std::int32_t count, const char* key, const char* label) {
    // With a count of 3, the values 0, 1 and 2 pass; 3 and -1 are logged and refused, and the
    // callers then leave their field unchanged.
    if (value >= 0 && value < count) return true;
    BNLog(1, label, "refusing %d for %@: it must lie between 0 and %d\n", value, key, count - 1);
    return false;
}

void BNDisplayModel::storeSetting(std::int32_t& field, std::int32_t value, const SettingNames& names) {
    if (!acceptsSetting(value, names.count, names.key, names.noUpdateLabel)) return;
    // One field stands behind two property names, so both are announced, the pair for names.key
    // nested inside the other. Nothing is sent to the link from here.
    willChangeValueForKey(names.noUpdateKey);
    willChangeValueForKey(names.key);
    field = value;
    didChangeValueForKey(names.key);
    didChangeValueForKey(names.noUpdateKey);
}

void BNDisplayModel::sendSetting(std::int32_t value, const SettingNames& names,
                                 void (BNDisplayModel::*noUpdateSetter)(std::int32_t), const std::string& command) {
    // The caller has already built `command`, even for a value refused here, but it is pushed only
    // past this check. storeSetting() checks again under its own label, with the same count, so a
    // value that passes here is stored as well.
    if (!acceptsSetting(value, names.count, names.key, names.label)) return;
    willChangeValueForKey(names.key);
    (this->*noUpdateSetter)(value);
    // The setting's command goes ahead of the flash write, so the write follows the change it is
    // meant to save.
    pushCommand(command);
    saveSettingsToFlash();
    didChangeValueForKey(names.key);
}

namespace {

// Each entry holds the key, the NoUpdate key, the count and the labels of both setters, so the log
// shows which of the two refused a value.
const BNDisplayModel::SettingNames kLedType{kBNPropertyLedType, "ledTypeNoUpdate", kMeasureCount, "-[BNDisplayModel setLedType:]",
                                            "-[BNDisplayModel setLedTypeNoUpdate:]"};
const BNDisplayModel::SettingNames kSerialType{kBNPropertySerialType, "serialTypeNoUpdate", kMeasureCount,
                                               "-[BNDisplayModel setSerialType:]",
                                               "-[BNDisplayModel setSerialTypeNoUpdate:]"};
const BNDisplayModel::SettingNames kLedDecayRate{kBNPropertyLedDecayRate, "ledDecayRateNoUpdate", kRateCount,
                                                 "-[BNDisplayModel setLedDecayRate:]",
                                                 "-[BNDisplayModel setLedDecayRateNoUpdate:]"};
const BNDisplayModel::SettingNames kRangeDropRate{kBNPropertyRangeDropRate, "rangeDropRateNoUpdate", kRateCount,
                                                  "-[BNDisplayModel setRangeDropRate:]",
                                                  "-[BNDisplayModel setRangeDropRateNoUpdate:]"};

}  // namespace

bool BNDisplayModel::acceptsValue(std::string_view key, std::int64_t value) const {
    if (key == kBNSettingUpdateIntervalIndex) {
        // Being inside the table is not enough: the entry must also hold a usable interval, or
        // updateIntervalValue() would have nothing to apply.
        if (intervalAtIndex(value)) return true;
        const auto intervals = updateIndexIntervals();
        BNLog(1, "-[BNDisplayModel setUpdateIntervalIndex:]",
              "refusing %lld for updateIntervalIndex: it must lie between 1 and %d\n", static_cast<long long>(value),
              intervals ? static_cast<int>(intervals->size()) : 0);
        return false;
    }
    struct Setting {
        const char* key;
        std::int32_t count;
        const char* label;
    };
    const Setting settings[] = {{kBNPropertyCurrentRange, kBNRangeCount, "-[BNDisplayModel setCurrentRange:]"},
                                {kLedType.key, kLedType.count, kLedType.label},
                                {kSerialType.key, kSerialType.count, kSerialType.label},
                                {kLedDecayRate.key, kLedDecayRate.count, kLedDecayRate.label},
                                {kRangeDropRate.key, kRangeDropRate.count, kRangeDropRate.label}};
    for (const auto& setting : settings) {
        if (key != setting.key) continue;
        // A plain cast could turn a bad value into a good one: 4294967296 would become 0 and be
        // accepted. Clamped, it becomes 2147483647, which is still refused.
        const auto narrowed = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        return acceptsSetting(narrowed, setting.count, setting.key, setting.label);
    }
    // A key that belongs to none of these settings is refused without a log line.
    return false;
}


void BNDisplayModel::setLedTypeNoUpdate(std::int32_t measure) { storeSetting(ledType_, measure, kLedType); }
void BNDisplayModel::setSerialTypeNoUpdate(std::int32_t measure) { storeSetting(serialType_, measure, kSerialType); }
void BNDisplayModel::setLedDecayRateNoUpdate(std::int32_t rate) { storeSetting(ledDecayRate_, rate, kLedDecayRate); }
void BNDisplayModel::setRangeDropRateNoUpdate(std::int32_t rate) { storeSetting(rangeDropRate_, rate, kRangeDropRate); }

void BNDisplayModel::setLedType(std::int32_t measure) {
    sendSetting(measure, kLedType, &BNDisplayModel::setLedTypeNoUpdate, BNCommand(kBNCommandLedType));
}

void BNDisplayModel::setSerialType(std::int32_t measure) {
    sendSetting(measure, kSerialType, &BNDisplayModel::setSerialTypeNoUpdate, BNCommand(kBNCommandSerialType));
}

void BNDisplayModel::setLedDecayRate(std::int32_t rate) {
    // The rate travels inside the command itself, as an offset from the base: rate 2 is sent as
    // the base command moved by 2.
    sendSetting(rate, kLedDecayRate, &BNDisplayModel::setLedDecayRateNoUpdate,
                BNCommandWithOffset(kBNCommandLedDecayRateBase, rate));
}

void BNDisplayModel::setRangeDropRate(std::int32_t rate) {
    sendSetting(rate, kRangeDropRate, &BNDisplayModel::setRangeDropRateNoUpdate,
                BNCommandWithOffset(kBNCommandRangeDropRateBase, rate));
}

// A flash memory wears out with its writes: a burst of changes is saved
// once, after the last, instead of once each.
void BNDisplayModel::saveSettingsToFlash() {
    // A delayed call comes through here again, so turning the switch off during the wait also
    // stops the write that was pending.
    if (!defaults_.boolForKey(kBNSettingWriteSettingsToFlash)) return;
    auto& runLoop = runLoop_;
    const double now = platform::nanosecondsToSeconds(runLoop.now());
    // The first save of this model goes out at once, as no earlier write is recorded. Later ones
    // do so only when the full interval has passed since the last.
    if (!lastFlashWriteSeconds_ || now - *lastFlashWriteSeconds_ >= kShortestFlashWriteInterval) {
        lastFlashWriteSeconds_ = now;
        pushCommand(BNCommand(kBNCommandWriteSettings));
        return;
    }
    // A write already waiting will cover this change too, since the setting's own command has been
    // pushed by now. Scheduling another would only repeat it.
    if (runLoop.pendingCallCount(this, kSaveSettingsToFlash) > 0) return;
    // The time left until the next write is allowed. If the interval were 30 seconds and the last
    // write was at 100, a change at 110 would wait 100 + 30 - 110 = 20 seconds.
    const double wait = *lastFlashWriteSeconds_ + kShortestFlashWriteInterval - now;
    BNLog(2, "-[BNDisplayModel saveSettingsToFlash]",
          "saving the settings to the meter's flash in %0.1f seconds: it is written at most once every %d seconds\n",
          wait, static_cast<int>(kShortestFlashWriteInterval));
    runLoop.performAfterDelay(shared_from_this(), kSaveSettingsToFlash, wait, [this] { saveSettingsToFlash(); });
}
