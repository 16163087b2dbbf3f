// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNHistoryJson.h"

#include "platform/IsoTime.h"
#include "station/BNHistory.h"
#include "station/BNSnapshot.h"

// Writes the history's recent samples as one JSON object, turning each sample's run loop time into
// wall clock time by its age. No samples gives an empty array.
std::string BNHistoryJson(const BNHistory& history, double seconds, double clockNow,
                          std::chrono::system_clock::time_point wallNow) {
    const auto samples = history.last(seconds);
    std::string out = "{\"samples\":[";
    out.reserve(16 + samples.size() * 120);
    bool first = true;
    for (const auto& sample : samples) {
        // With clockNow at 100.0, a sample taken at 97.5 is 2.5 s old and is stamped 2.5 s before
        // wallNow.
        const auto age = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(clockNow - sample.seconds));
        if (!first) out.push_back(',');
        first = false;
        out += "{\"time\":\"" + platform::isoTimeText(wallNow - age) + "\"";
        out += ",\"forwardValue\":" + BNSnapshotNumber(sample.forwardWatts);
        out += ",\"reverseValue\":" + BNSnapshotNumber(sample.reverseWatts);
        out += ",\"swrValue\":" + BNSnapshotNumber(sample.swr);
        out += sample.connected ? ",\"isConnected\":true}" : ",\"isConnected\":false}";
    }
    out += "]}";
    return out;
}
