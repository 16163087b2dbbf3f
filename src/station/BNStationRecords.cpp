// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNStationRecords.h"

#include <string_view>

#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "names/BNNames.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "station/BNStation.h"

namespace {

constexpr const char* kRecordKey = "record";

// Events that are news whether or not a value changed with them.
bool isAlwaysNews(const char* event) { return std::string_view(event) != "reply"; }

}  // namespace

BNStationRecords::BNStationRecords(std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNSerialControl> link,
                                   std::shared_ptr<BNStation> station, platform::RunLoop& loop,
                                   platform::NotificationCenter& center, Clock now)
    : model_(std::move(model)),
      link_(std::move(link)),
      station_(std::move(station)),
      loop_(loop),
      center_(center),
      now_(std::move(now)) {
    const std::pair<const char*, const char*> linkEvents[] = {{kBNSerialControlScanningNotification, "scanning"},
                                                              {kBNSerialControlConnectedNotification, "connected"},
                                                              {kBNSerialControlDisconnectedNotification, "disconnected"}};
    for (const auto& [name, event] : linkEvents) {
        // The model has dropped any cycle it was in: the link's news is now.
        center_.addObserver(this, name, [this, event = event](const platform::Notification&) {
            cycleSinceConnection_ = false;
            take(event, true);
        });
    }
    model_->addPollCycleObserver(this, [this](const BNPollCycle& cycle) { cycleEnded(cycle); });
    for (const char* key : {kBNPropertyVersion, kBNPropertyCurrentRange, kBNPropertyLedType, kBNPropertySerialType,
                            kBNPropertyLedDecayRate, kBNPropertyRangeDropRate, kBNPropertyForwardMaxValue,
                            kBNPropertyUpdateInterval}) {
        model_->addDidChangeObserver(this, key, [this] { changed("reply"); });
    }
    const std::pair<const char*, const char*> stationEvents[] = {
        {kBNPropertyAlarms, "alarm"},          {kBNPropertyReversed, "reversed"},
        {kBNPropertyTrip, "trip"},             {kBNPropertyTripActions, "trip"},
        {kBNPropertyTripCannotAct, "trip"},    {kBNPropertyDrift, "drift"},
        {kBNPropertyFrequency, "radio"},       {kBNPropertyTransmitting, "radio"},
        {kBNPropertyRadioLink, "radio"},       {kBNPropertyPeakForwardValue, "reply"},
        {kBNPropertyPeakReverseValue, "reply"}, {kBNPropertyRecording, "reply"}};
    for (const auto& [key, event] : stationEvents) {
        station_->addDidChangeObserver(this, key, [this, event = event] { changed(event); });
    }
    take("reply", true);
}

BNStationRecords::~BNStationRecords() {
    center_.removeObserver(this);
    model_->removeObserver(this);
    model_->removePollCycleObserver(this);
    station_->removeObserver(this);
}

void BNStationRecords::addObserver(const void* owner, Observer observer) {
    observers_.add(owner, kRecordKey, std::move(observer));
}

void BNStationRecords::removeObserver(const void* owner) { observers_.removeOwner(owner); }

void BNStationRecords::cycleEnded(const BNPollCycle& cycle) {
    lastCycle_ = cycle;
    cycleSinceConnection_ = true;
    const char* event = pendingEvent_ ? pendingEvent_ : "reply";
    pendingEvent_ = nullptr;
    take(event, isAlwaysNews(event));
}

// What a setting's reply or a peak's change may bring, compared with the last
// record at the cost of a few numbers: a range reply comes twice a cycle,
// and most change nothing.
bool BNStationRecords::settingsOrPeaksDiffer() const {
    const BNSnapshotValues& v = last_->values;
    const BNDisplayModel& m = *model_;
    return !(v.forwardMaxValue == BNExactFloat{m.forwardMaxValue()}) ||
           !(v.updateInterval == BNExactFloat{m.updateInterval()}) || v.currentRange != m.currentRange() ||
           v.ledType != m.ledType() || v.serialType != m.serialType() || v.ledDecayRate != m.ledDecayRate() ||
           v.rangeDropRate != m.rangeDropRate() || v.version != m.version() ||
           v.peakForward != station_->peakForwardValue() || v.peakReverse != station_->peakReverseValue() ||
           last_->recordingErrors != station_->recordingErrorCount();
}

void BNStationRecords::changed(const char* event) {
    if (!isAlwaysNews(event) && !settingsOrPeaksDiffer()) return;
    // While a meter is polled, the radio's news comes with the next cycle,
    // at most an interval away, beside that cycle's readings and recording.
    const bool waitsForCycle =
        model_->isInMidCycle() || (std::string_view(event) == "radio" && model_->isConnected());
    if (waitsForCycle) {
        // An event outranks a plain change of values, which the cycle's end brings anyway.
        if (isAlwaysNews(event) || !pendingEvent_) pendingEvent_ = event;
        return;
    }
    take(event, isAlwaysNews(event));
}

// Counts are no news of their own, but what answers on request shows them.
bool BNStationRecords::countsChanged(const BNStationRecord& record) const {
    return record.pollCycles != last_->pollCycles || record.replyTimeouts != last_->replyTimeouts ||
           record.reconnections != last_->reconnections || record.recordingErrors != last_->recordingErrors;
}

void BNStationRecords::take(const char* event, bool alwaysNews) {
    pendingEvent_ = nullptr;
    auto record = std::make_shared<BNStationRecord>(BNStationRecord::take(
        event, *model_, *link_, *station_, lastCycle_, now_(), platform::nanosecondsToSeconds(loop_.now()), last_.get()));
    record->hasCycle = cycleSinceConnection_;
    const bool valuesChanged = !last_ || !(record->values == last_->values);
    if (!alwaysNews && !valuesChanged && !countsChanged(*record)) return;
    record->isNews = alwaysNews || valuesChanged;
    last_ = std::move(record);
    observers_.deliver(kRecordKey, *last_);
}
