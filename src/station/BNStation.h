#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/BNDisplayModel.h"
#include "platform/Observable.h"
#include "station/BNCsvRecorder.h"
#include "station/BNHistory.h"
#include "station/BNPeakHold.h"
#include "station/BNSwrAlarmRule.h"

// What operators add on top of the meter: peak hold, the SWR alarm, the
// history of the last hour and recording to CSV. It follows the display
// model through its change notices: a forward or reverse reading updates its
// peak; the reverse reading ends a poll cycle (forward is asked first), which
// feeds the alarm, the history and the recording. A range change resets the
// peaks; a disconnection clears the alarm and leaves a gap in the history.
// Observable keys: "peakForwardValue", "peakReverseValue", "alarm",
// "recording", "history" (a sample was added).
class BNStation : public platform::Observable {
public:
    explicit BNStation(std::shared_ptr<BNDisplayModel> model);
    ~BNStation() override;

    std::optional<float> peakForwardValue() const { return forwardPeak_.peak(); }
    std::optional<float> peakReverseValue() const { return reversePeak_.peak(); }
    void resetPeaks();
    bool alarm() const { return alarm_.isOn(); }
    const BNHistory& history() const { return history_; }

    // Starts appending to `path`; false, with the reason in recordingError(), when it cannot.
    bool startRecording(const std::string& path);
    void stopRecording();
    bool isRecording() const { return recorder_ && recorder_->isRecording(); }
    std::optional<std::string> recordingPath() const;
    // Why the last recording stopped or could not start; empty when it did not.
    const std::string& recordingError() const { return recordingError_; }

    // Re-reads the station's settings (hold time, alarm threshold and minimum).
    void readSettings();

private:
    void fullScaleReported();
    void readingChanged(bool forward);
    void cycleEnded();
    void connectionChanged();
    void changeAlarm();
    void addToHistory(const BNHistory::Sample& sample);
    void recordCycle(bool connected);
    double now() const;

    std::shared_ptr<BNDisplayModel> model_;
    BNPeakHold forwardPeak_;
    BNPeakHold reversePeak_;
    BNSwrAlarmRule alarm_;
    BNHistory history_;
    std::unique_ptr<BNCsvRecorder> recorder_;
    std::string recordingError_;
    float fullScale_ = 0.0f;
};
