// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/BNDisplayModel.h"
#include "platform/Observable.h"
#include "rig/BNRigctldClient.h"
#include "rig/BNWsjtxListener.h"
#include "station/BNBandDrift.h"
#include "station/BNBandRecorder.h"
#include "station/BNCsvRecorder.h"
#include "station/BNHistory.h"
#include "station/BNPeakHold.h"
#include "station/BNPowerAlarms.h"
#include "station/BNSwrAlarmRule.h"
#include "station/BNTripActionResult.h"
#include "station/BNTripRule.h"

namespace platform {
class RunLoop;
class UserDefaults;
}  // namespace platform

// What operators add on top of the meter: peak hold, the SWR alarm, the
// history of the last hour and recording to CSV. Each finished poll cycle of
// the display model feeds the peaks, the alarm, the history and the
// recording. Peaks are watts and survive a range change (automatic ranging
// switches often on SSB); a disconnection clears the
// alarm and leaves a gap in the history. Reverse power above forward is a
// condition of its own ("reversed"), never an SWR alarm. The radio, when
// one is known (rigctld, or WSJT-X heard beside it), gives the frequency,
// the band by the IARU region's plan, and whether it transmits; rigctld is
// asked at once when forward power rises to the alarm's minimum.
// The trip stops the transmitter (BNTripRule says when): it stays until
// acknowledged, and while it stays, every keying of the radio is undone at
// once. Its actions are chosen in the settings: unkey the radio through
// rigctld, ask WSJT-X to halt its transmission, run a command.
// An unkey that leaves the radio's PTT reading on is sent again every
// kUnkeyRetrySeconds while the trip stands.
// Beside the SWR alarm stand the power alarms (BNPowerAlarms); the causes
// listed in stationTripCauses trip.
// Observable keys: "peakForwardValue", "peakReverseValue", "alarm", "alarms",
// "reversed", "recording", "history" (a sample was added), "frequency",
// "band", "transmitting", "trip", "tripActions", "tripCannotAct", "drift".
class BNStation : public platform::Observable {
public:
    static constexpr double kUnkeyRetrySeconds = 1.0;

    // What it needs of the system comes in: the run loop's clock, the settings.
    BNStation(std::shared_ptr<BNDisplayModel> model, platform::RunLoop& runLoop, platform::UserDefaults& defaults);
    ~BNStation() override;

    std::optional<float> peakForwardValue() const { return forwardPeak_.peak(); }
    std::optional<float> peakReverseValue() const { return reversePeak_.peak(); }
    void resetPeaks();
    // The SWR alarm.
    bool alarm() const { return alarm_.isOn(); }
    // Every alarm that stands, by cause: "swr", "forward", "reflected", "meterLost".
    std::vector<std::string> alarms() const;
    const BNPowerAlarms& powerAlarms() const { return powerAlarms_; }
    bool reversed() const { return alarm_.isReversed(); }
    // When the last poll cycle ended, by the wall clock; none before the first.
    std::optional<std::chrono::system_clock::time_point> lastReadingTime() const { return lastReadingTime_; }
    // The run loop's clock, in seconds, as the history's samples have it.
    double clockSeconds() const { return now(); }
    const BNHistory& history() const { return history_; }

    // Starts appending to `path`; false, with the reason in recordingError(), when it cannot.
    bool startRecording(const std::string& path);
    void stopRecording();
    bool isRecording() const { return recorder_ && recorder_->isRecording(); }
    std::optional<std::string> recordingPath() const;
    // Lines the recording has written; 0 when there is none.
    std::size_t recordedLines() const { return recorder_ ? recorder_->linesWritten() : 0; }
    // Why the last recording stopped or could not start; empty when it did not.
    const std::string& recordingError() const { return recordingError_; }
    // Why a recording that goes on writes no lines now (a full disk); empty while it does.
    std::string recordingProblem() const;
    // Since the start: recordings that could not start, paused or stopped.
    std::uint64_t recordingErrorCount() const { return recordingErrorCount_; }

    // Re-reads the station's settings (hold time, alarm threshold and minimum, band plan).
    void readSettings();

    // Latched until acknowledged.
    bool trip() const { return tripped_; }
    // False when there was no trip to acknowledge.
    bool acknowledgeTrip();
    // What each of the standing trip's actions did, latest word first by
    // action; empty without a trip.
    const std::vector<BNTripActionResult>& tripActions() const { return tripActions_; }
    // Some action's result leaves the transmitter possibly on.
    bool tripLeavesTransmitterOn() const;
    // The trip is on and some chosen action has what it needs to act (a
    // rigctld to unkey, a WSJT-X listener, a command); a trip that is on
    // with none is said in the log when the settings or links change.
    bool tripIsOn() const;
    // What the standing trip came from: "swr", "forward", "reflected", "meterLost"; empty without a trip.
    const std::string& tripCause() const { return tripCause_; }
    // `cause` is among stationTripCauses.
    bool tripCauseChosen(const char* cause) const;
    bool tripCanAct() const;
    // The trip is on and no action can act: the settings warn of it ("tripCannotAct").
    bool tripCannotAct() const { return cannotActSaid_; }
    // When the standing trip came, by the wall clock.
    std::optional<std::chrono::system_clock::time_point> tripTime() const { return tripTime_; }
    // The standing trip came within kTrippedAgainSeconds of the last acknowledgement.
    bool trippedAgain() const { return trippedAgain_; }
    static constexpr double kTrippedAgainSeconds = 60.0;

    // Keeps each band's SWR while transmitting in the SQLite file at `path`
    // (see BNBandRecorder); `maxPages` caps its size.
    void keepBandRecords(const std::string& path, std::optional<int> maxPages = std::nullopt);
    // None unless band records are kept.
    const BNBandRecorder* bandRecorder() const { return bandRecorder_.get(); }
    // The band table and a band's bins from the file, with what is waiting
    // written first; none, with `problem` set, when they cannot be read.
    std::optional<std::vector<BNBandStore::Summary>> bandTable(std::string& problem);
    std::optional<std::vector<BNBandStore::Bin>> bandBins(const std::string& band, std::string& problem);

    // The bands whose SWR over the last hour of transmitting is above their
    // own 30-day median by more than stationDriftMargin (BNBandDrift), by
    // name; told under "drift". Judged at each write of the band records.
    std::vector<std::string> driftingBands() const;

    // The radio beside the meter; none: not known.
    void setRigctld(std::shared_ptr<BNRigctldClient> rig);
    const std::shared_ptr<BNRigctldClient>& rigctld() const { return rig_; }
    // WSJT-X's messages, heard beside rigctld; none: not listened for.
    void setWsjtx(std::shared_ptr<BNWsjtxListener> wsjtx);
    const std::shared_ptr<BNWsjtxListener>& wsjtx() const { return wsjtx_; }
    // Hz; none when no radio says. rigctld's while it answers, else WSJT-X's.
    std::optional<std::int64_t> frequency() const { return frequency_; }
    // "20m", "out of band"; none without a frequency.
    std::optional<std::string> band() const;
    // None when no radio says. rigctld's while it answers and knows, else WSJT-X's.
    std::optional<bool> transmitting() const { return transmitting_; }
    // Where the radio's values come from, and how that link is: "rigctld
    // connected", "rigctld lost", "WSJT-X heard", "WSJT-X not heard", "none".
    // Told under "radioLink".
    std::string radioLink() const;
    // Forward power from which the alarm judges, and a transmission is seen without a radio.
    double alarmMinimumWatts() const;

private:
    void cycleEnded(const BNPollCycle& cycle);
    void updatePeak(BNPeakHold& peak, const char* key, double seconds, float watts);
    void connectionChanged();
    void changeAlarm(bool wasOn, bool wasReversed);
    void addToHistory(const BNHistory::Sample& sample);
    void recordCycle(bool connected, const BNPollCycle& cycle);
    void recordBand(const BNPollCycle& cycle);
    const BNBandStore* writtenBandStore(std::string& problem);
    void judgeDrift();
    void recordingChanged();
    double now() const;
    void askRadioWhenKeyed(float forwardWatts);
    void radioChanged();
    void radioLinkChanged();
    void readTripSettings();
    void warnWhenTripCannotAct();
    void judgeWhetherTripCanAct();
    void pttChanged();
    void checkTrip(const BNPollCycle& cycle);
    void startTrip(const std::string& cause, const BNPollCycle& cycle);
    void sayTrip(const std::string& cause, const BNPollCycle& cycle) const;
    void powerAlarmChanged(const std::string& cause, bool on);
    void tripOnPowerAlarms(const BNPollCycle& cycle);
    void stopTransmitter();
    void unkeyRadio();
    void haltWsjtx();
    void unkeyChecked(std::optional<bool> transmitting);
    void setTripAction(BNTripActionResult result);
    void startTripCommand(const BNPollCycle& cycle);
    void runTripCommand(const BNPollCycle& cycle);
    void tripCommandEnded(const std::string& outcome);
    bool tripActionChosen(const char* action) const;

    std::shared_ptr<BNDisplayModel> model_;
    platform::RunLoop& runLoop_;
    platform::UserDefaults& defaults_;
    BNPeakHold forwardPeak_;
    BNPeakHold reversePeak_;
    BNSwrAlarmRule alarm_;
    BNTripRule tripRule_;
    BNPowerAlarms powerAlarms_;
    bool tripped_ = false;
    std::string tripCause_;
    std::vector<BNTripActionResult> tripActions_;
    std::optional<std::chrono::system_clock::time_point> tripTime_;
    std::optional<double> acknowledgedSeconds_;
    bool trippedAgain_ = false;
    bool cannotActSaid_ = false;
    platform::DelayedCall cannotActCheck_;
    platform::DelayedCall unkeyRetry_;
    bool tripCommandRunning_ = false;
    // The cycle of a trip that came while the command ran.
    std::optional<BNPollCycle> queuedTripCommand_;
    platform::DelayedCall queuedCommandStart_;
    // Unkeys since the last that read back off.
    int unkeyFailures_ = 0;
    // Callbacks given to others hold this weakly: they may outlive the station.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    BNHistory history_;
    std::unique_ptr<BNCsvRecorder> recorder_;
    std::unique_ptr<BNBandRecorder> bandRecorder_;
    BNBandDrift drift_;
    std::string recordingError_;
    std::uint64_t recordingErrorCount_ = 0;
    float lastForwardWatts_ = 0.0f;
    int bandPlanRegion_ = 1;
    std::shared_ptr<BNRigctldClient> rig_;
    std::shared_ptr<BNWsjtxListener> wsjtx_;
    std::optional<std::int64_t> frequency_;
    std::optional<bool> transmitting_;
    std::optional<std::chrono::system_clock::time_point> lastReadingTime_;
};
