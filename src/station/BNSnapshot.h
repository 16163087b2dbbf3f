// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "station/BNStationRecord.h"

// A record as one line of JSON, written directly (it is made for every
// reading): the display model's properties (keys named as the properties,
// the image by its name), the link's port and state, the station's peaks
// and alarm, and the radio's frequency, band and PTT, the trip and what its
// actions did ("tripActions": the texts) and its cause, every alarm that
// stands ("alarms": their causes), the bands whose SWR drifts, the record's
// "time", and the given texts. Text that is not valid UTF-8 gets U+FFFD for each bad byte.
std::string BNSnapshotText(const BNStationRecord& record,
                           std::initializer_list<std::pair<const char*, std::string>> texts = {});

// A number as a snapshot writes it: "1.4", "14.0", "inf" (quoted), null for NaN.
std::string BNSnapshotNumber(float value);

