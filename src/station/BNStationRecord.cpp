// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNStationRecord.h"

#include "link/BNSerialControl.h"
#include "model/BNDisplayModel.h"
#include "model/BNReadingLabels.h"
#include "station/BNStation.h"

BNStationRecord BNStationRecord::take(const char* event, const BNDisplayModel& model, const BNSerialControl& link,
                                      const BNStation& station, const std::optional<BNPollCycle>& cycle,
                                      std::chrono::system_clock::time_point time, double clockSeconds) {
    BNStationRecord record{
        .event = event,
        .time = time,
        .clockSeconds = clockSeconds,
        .values = BNSnapshotValuesOf(model, link, station),
        .forwardMinLabel = model.forwardMinLabel(),
        .forwardMidLabel = model.forwardMidLabel(),
        .forwardMaxLabel = model.forwardMaxLabel(),
        .reverseMinLabel = model.reverseMinLabel(),
        .reverseMidLabel = model.reverseMidLabel(),
        .reverseMaxLabel = model.reverseMaxLabel(),
        .pollCycles = model.pollCycleCount(),
        .replyTimeouts = link.replyTimeoutCount(),
        .reconnections = link.reconnectionCount(),
        .recordingErrors = station.recordingErrorCount(),
    };
    if (cycle) {
        record.values.forwardValue = {cycle->forwardWatts};
        record.values.reverseValue = {cycle->reverseWatts};
    }
    const float forward = record.values.forwardValue;
    const float reverse = record.values.reverseValue;
    record.forwardValueLabel = BNDisplayModel::wattLabel(forward);
    record.reverseValueLabel = BNDisplayModel::wattLabel(reverse);
    record.swrValue = BNSwrValue(forward, reverse);
    record.swrLabel = BNSwrLabelText(record.swrValue);
    return record;
}
