// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "model/BNPollCycle.h"
#include "station/BNSnapshotValues.h"

class BNDisplayModel;
class BNSerialControl;
class BNStation;

// What the station was at one moment: the end of a poll cycle, or a change
// between cycles (the link, the radio, a trip, an acknowledgement). Taken
// once, never changed; every output renders records and nothing else, so no
// output pairs the readings of two cycles or tells a story of its own.
struct BNStationRecord {
    // "reply" (a finished cycle or a meter setting), "scanning", "connected",
    // "disconnected", "alarm", "reversed", "trip", "drift", "radio".
    std::string event;
    // Taken once for the record, by the wall clock and the run loop's clock.
    std::chrono::system_clock::time_point time;
    double clockSeconds = 0.0;
    // The values differ from the last record's, or the event is not a plain reply.
    bool isNews = true;
    BNSnapshotValues values;
    // A poll cycle finished since the meter last connected: the readings are
    // this meter's now, not the last ones before a loss.
    bool hasCycle = false;
    // What derives from the values, as the model words and computes it.
    std::string forwardValueLabel, forwardMinLabel, forwardMidLabel, forwardMaxLabel;
    std::string reverseValueLabel, reverseMinLabel, reverseMidLabel, reverseMaxLabel;
    std::string swrLabel;
    float swrValue = 0.0f;
    // Counted since the start.
    std::uint64_t pollCycles = 0, replyTimeouts = 0, reconnections = 0, recordingErrors = 0;

    // The readings are those of `cycle`, the last finished one, never what
    // the model holds in mid-cycle; the model's own before the first cycle.
    // The scale's labels are `previous`'s while the scale is the same.
    static BNStationRecord take(const char* event, const BNDisplayModel& model, const BNSerialControl& link,
                                const BNStation& station, const std::optional<BNPollCycle>& cycle,
                                std::chrono::system_clock::time_point time, double clockSeconds,
                                const BNStationRecord* previous = nullptr);
};
