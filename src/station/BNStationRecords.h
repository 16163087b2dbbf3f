// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "model/BNPollCycle.h"
#include "platform/ObserverList.h"
#include "station/BNStationRecord.h"

class BNDisplayModel;
class BNSerialControl;
class BNStation;
namespace platform {
class NotificationCenter;
class RunLoop;
}  // namespace platform

// The one place that decides what is news. A record is taken at the end of
// every poll cycle, at every change of the link, and when an alarm, the
// trip, drift, the radio or a meter setting changes between cycles; its
// observers (every output) hear it at once. A change in mid-cycle, and the
// radio's while a meter is polled, is taken with the next cycle's end,
// under its own event. Registered
// after the model, the link and the station, so each record follows their
// own handling of the same notice.
class BNStationRecords {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Observer = std::function<void(const BNStationRecord&)>;

    BNStationRecords(std::shared_ptr<BNDisplayModel> model, std::shared_ptr<BNSerialControl> link,
                     std::shared_ptr<BNStation> station, platform::RunLoop& loop,
                     platform::NotificationCenter& center, Clock now = std::chrono::system_clock::now);
    ~BNStationRecords();
    BNStationRecords(const BNStationRecords&) = delete;
    BNStationRecords& operator=(const BNStationRecords&) = delete;

    // The newest record; one is taken at construction.
    const std::shared_ptr<const BNStationRecord>& last() const { return last_; }
    void addObserver(const void* owner, Observer observer);
    void removeObserver(const void* owner);

private:
    void cycleEnded(const BNPollCycle& cycle);
    // A change outside the cycle: a record at once, or with the cycle's end in mid-cycle.
    void changed(const char* event);
    void take(const char* event, bool alwaysNews);
    bool countsChanged(const BNStationRecord& record) const;
    bool settingsOrPeaksDiffer() const;

    std::shared_ptr<BNDisplayModel> model_;
    std::shared_ptr<BNSerialControl> link_;
    std::shared_ptr<BNStation> station_;
    platform::RunLoop& loop_;
    platform::NotificationCenter& center_;
    Clock now_;
    std::optional<BNPollCycle> lastCycle_;
    bool cycleSinceConnection_ = false;
    // An event that came in mid-cycle, told with the cycle's end.
    const char* pendingEvent_ = nullptr;
    std::shared_ptr<const BNStationRecord> last_;
    platform::ObserverList<const BNStationRecord&> observers_;
};
