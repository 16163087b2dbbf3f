// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Observable.h"
#include "platform/RunLoop.h"
#include "rig/BNWsjtxMessage.h"
#include "station/BNAdifWriter.h"
#include "station/BNQso.h"

class BNStation;

// The QSOs WSJT-X logs, each with the power the meter measured while it was
// made: from the station's readings while the radio transmitted (PTT on, or
// forward power at the alarm's minimum when no radio says) between time on
// and time off, the average and peak forward power, the highest SWR and the
// band. A QSO Logged waits a moment for the Logged ADIF that WSJT-X sends
// right after it, whose fields are written as they came; without one, the
// record is made from the QSO Logged's fields. TX_PWR becomes the measured
// average (the typed one kept in APP_BRINTLE_TYPED_PWR). Times out of order,
// in the future or hours long are bad input: such a QSO is kept with none
// measured and a level-1 line. A flood is bounded: at most
// kMostQsosPerMinute a minute, the rest counted and said.
// Observable key: "qso" (one was logged; the newest is recent().back()).
class BNQsoLog : public platform::Observable {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    // The logged record as an ADIF file, for a logger (qsoForward), with the id of the WSJT-X that logged it.
    using Forward = std::function<void(const std::string& id, const std::string& adifFile)>;

    static constexpr const char* kFileName = "qsos.adi";
    static constexpr double kLongestQsoSeconds = 3600.0;
    // WSJT-X's clock may run ahead of ours by this much.
    static constexpr double kFutureSeconds = 60.0;
    // Readings this close outside time on and off count: times are whole seconds.
    static constexpr double kMarginSeconds = 1.0;
    static constexpr double kAdifWaitSeconds = 1.0;
    static constexpr std::size_t kRecentQsos = 50;
    static constexpr std::size_t kMostQsosPerMinute = 30;

    BNQsoLog(std::shared_ptr<BNStation> station, platform::RunLoop& runLoop, std::unique_ptr<BNAdifWriter> writer,
             WallClock wallClock = [] { return std::chrono::system_clock::now(); });
    BNQsoLog(const BNQsoLog&) = delete;
    BNQsoLog& operator=(const BNQsoLog&) = delete;
    ~BNQsoLog() override;

    // A QSO Logged or a Logged ADIF, as WSJT-X sent it.
    void logged(const BNWsjtxMessage& message);
    void setForward(Forward forward) { forward_ = std::move(forward); }

    // The last kRecentQsos, oldest first.
    const std::deque<BNQso>& recent() const { return recent_; }
    // QSOs not taken in a flood.
    std::uint64_t droppedQsos() const { return dropped_; }
    // None without a file.
    const BNAdifWriter* writer() const { return writer_.get(); }

private:
    struct Reading {
        double seconds = 0.0;
        float forwardWatts = 0.0f;
        float swr = 0.0f;
        std::optional<std::string> band;
    };
    struct Pending {
        std::string id;
        BNWsjtxQso qso;
    };

    void readingAdded();
    bool takeInFlood();
    void qsoLogged(const std::string& id, const BNWsjtxQso& qso);
    void adifLogged(const std::string& id, const std::string& adif);
    void finishPending(std::optional<BNAdifRecord> fromAdif);
    void finish(std::string id, BNQso qso);
    std::optional<BNQso::Measured> measure(const BNQso& qso, std::optional<std::string>& band) const;
    std::optional<std::string> badTimes(const BNQso& qso) const;
    double steadySecondsOf(std::chrono::system_clock::time_point time) const;

    std::shared_ptr<BNStation> station_;
    platform::RunLoop& runLoop_;
    std::unique_ptr<BNAdifWriter> writer_;
    WallClock wallClock_;
    Forward forward_;
    std::deque<Reading> transmitting_;
    std::optional<Pending> pending_;
    platform::DelayedCall adifWait_;
    std::deque<BNQso> recent_;
    std::deque<double> takenSeconds_;
    std::uint64_t dropped_ = 0;
    bool floodSaid_ = false;
};
