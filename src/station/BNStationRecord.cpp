// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNStationRecord.h"

#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "model/BNReadingLabels.h"
#include "station/BNStation.h"

namespace {

// Copies the six scale labels from `previous` when both ends of both scales are equal, so the
// model words them again only after a range change. The middle labels are reused on the strength
// of the ends alone: one that came to depend on anything else would go stale here.
void labelScale(BNStationRecord& record, const BNDisplayModel& model, const BNStationRecord* previous) {
    const BNSnapshotValues& v = record.values;
    const bool sameScale = previous && previous->values.forwardMinValue == v.forwardMinValue &&
                           previous->values.forwardMaxValue == v.forwardMaxValue &&
                           previous->values.reverseMinValue == v.reverseMinValue &&
                           previous->values.reverseMaxValue == v.reverseMaxValue;
    // Without a previous record this is false, and the model words everything.
    if (sameScale) {
        record.forwardMinLabel = previous->forwardMinLabel;
        record.forwardMidLabel = previous->forwardMidLabel;
        record.forwardMaxLabel = previous->forwardMaxLabel;
        record.reverseMinLabel = previous->reverseMinLabel;
        record.reverseMidLabel = previous->reverseMidLabel;
        record.reverseMaxLabel = previous->reverseMaxLabel;
        return;
    }
    record.forwardMinLabel = model.forwardMinLabel();
    record.forwardMidLabel = model.forwardMidLabel();
    record.forwardMaxLabel = model.forwardMaxLabel();
    record.reverseMinLabel = model.reverseMinLabel();
    record.reverseMidLabel = model.reverseMidLabel();
    record.reverseMaxLabel = model.reverseMaxLabel();
}

// A reading's label and the SWR's, from `previous` when its readings are the same.
void labelReadings(BNStationRecord& record, const BNStationRecord* previous) {
    const BNSnapshotValues& v = record.values;
    // The SWR and its label derive from these two readings alone, so equal readings make all four
    // fields reusable.
    if (previous && previous->values.forwardValue == v.forwardValue && previous->values.reverseValue == v.reverseValue) {
        record.forwardValueLabel = previous->forwardValueLabel;
        record.reverseValueLabel = previous->reverseValueLabel;
        record.swrValue = previous->swrValue;
        record.swrLabel = previous->swrLabel;
        return;
    }
    record.forwardValueLabel = BNDisplayModel::wattLabel(v.forwardValue);
    record.reverseValueLabel = BNDisplayModel::wattLabel(v.reverseValue);
    // Computed from the record's own readings, not the model's, so the SWR belongs to the same
    // cycle as the watts beside it.
    record.swrValue = BNSwrValue(v.forwardValue, v.reverseValue);
    record.swrLabel = BNSwrLabelText(record.swrValue);
}

}  // namespace

// Snapshots the model, link and station, puts the finished cycle's readings over the model's, then
// derives the labels. `previous` is only read during the call. `isNews` and `hasCycle` keep their
// defaults here; BNStationRecords sets them afterwards.
BNStationRecord BNStationRecord::take(const char* event, const BNDisplayModel& model, const BNSerialControl& link,
                                      const BNStation& station, const std::optional<BNPollCycle>& cycle,
                                      std::chrono::system_clock::time_point time, double clockSeconds,
                                      const BNStationRecord* previous) {
    BNStationRecord record{
        .event = event,
        .time = time,
        .clockSeconds = clockSeconds,
        .values = BNSnapshotValuesOf(model, link, station),
        .pollCycles = model.pollCycleCount(),
        .replyTimeouts = link.replyTimeoutCount(),
        .reconnections = link.reconnectionCount(),
        .recordingErrors = station.recordingErrorCount(),
    };
    // Must come before the labelling. If the last cycle ended at 100 W and the model already holds
    // 50 W of the next, the record, its label and its SWR all use 100 W.
    if (cycle) {
        record.values.forwardValue = {cycle->forwardWatts};
        record.values.reverseValue = {cycle->reverseWatts};
    }
    labelScale(record, model, previous);
    labelReadings(record, previous);
    return record;
}
