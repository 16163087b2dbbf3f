#include "station/BNStation.h"

#include <chrono>
#include <cmath>

#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

void registerSettingRules() {
    using Value = platform::UserDefaults::Value;
    platform::UserDefaults::registerRule(kBNSettingPeakHoldSeconds, [](const Value& value) {
        return value.is_number() && (value == 0 || value == 1 || value == 2 || value == 5 || value == 10);
    });
    platform::UserDefaults::registerRule(kBNSettingSwrAlarmThreshold, [](const Value& value) {
        return platform::UserDefaults::isNumberBetween(value, 1.2, 10.0);
    });
    platform::UserDefaults::registerRule(kBNSettingSwrAlarmMinimumWatts, [](const Value& value) {
        return platform::UserDefaults::isNumberBetween(value, 0.0, 1e6);
    });
}

}  // namespace

BNStation::BNStation(std::shared_ptr<BNDisplayModel> model) : model_(std::move(model)) {
    registerSettingRules();
    defaults().registerDefaults({{kBNSettingPeakHoldSeconds, 2}, {kBNSettingSwrAlarmThreshold, 3.0}});
    for (const char* key : {kBNSettingPeakHoldSeconds, kBNSettingSwrAlarmThreshold, kBNSettingSwrAlarmMinimumWatts}) {
        defaults().addObserver(this, key, [this](const std::string&) { readSettings(); });
    }
    readSettings();
    model_->addDidChangeObserver(this, kBNPropertyForwardValue, [this] { readingChanged(true); });
    model_->addDidChangeObserver(this, kBNPropertyReverseValue, [this] { readingChanged(false); });
    model_->addDidChangeObserver(this, kBNPropertyForwardMaxValue, [this] { fullScaleReported(); });
    model_->addDidChangeObserver(this, kBNPropertyIsConnected, [this] { connectionChanged(); });
}

BNStation::~BNStation() {
    model_->removeObserver(this);
    defaults().removeObserver(this);
}

double BNStation::now() const { return platform::nanosecondsToSeconds(platform::RunLoop::main().now()); }

void BNStation::readSettings() {
    const double hold = defaults().doubleForKey(kBNSettingPeakHoldSeconds);
    const std::optional<double> holdSeconds = hold > 0 ? std::optional<double>(hold) : std::nullopt;
    forwardPeak_.setHoldSeconds(holdSeconds);
    reversePeak_.setHoldSeconds(holdSeconds);
    BNSwrAlarmRule::Settings settings = alarm_.settings();
    settings.threshold = defaults().doubleForKey(kBNSettingSwrAlarmThreshold);
    const auto minimum = defaults().objectForKey(kBNSettingSwrAlarmMinimumWatts);
    settings.minimumForwardWatts = minimum ? std::optional<double>(minimum->get<double>()) : std::nullopt;
    alarm_.setSettings(settings);
}

void BNStation::resetPeaks() {
    willChangeValueForKey(kBNPropertyPeakForwardValue);
    willChangeValueForKey(kBNPropertyPeakReverseValue);
    forwardPeak_.reset();
    reversePeak_.reset();
    didChangeValueForKey(kBNPropertyPeakForwardValue);
    didChangeValueForKey(kBNPropertyPeakReverseValue);
}

// The meter reports its range with every poll cycle; only a new one resets the peaks.
void BNStation::fullScaleReported() {
    if (model_->forwardMaxValue() == fullScale_) return;
    fullScale_ = model_->forwardMaxValue();
    resetPeaks();
}

void BNStation::readingChanged(bool forward) {
    if (!model_->isConnected()) return;
    BNPeakHold& peak = forward ? forwardPeak_ : reversePeak_;
    const char* key = forward ? kBNPropertyPeakForwardValue : kBNPropertyPeakReverseValue;
    const float watts = forward ? model_->forwardValue() : model_->reverseValue();
    const std::optional<float> before = peak.peak();
    peak.reading(now(), watts);
    if (peak.peak() != before) {
        willChangeValueForKey(key);
        didChangeValueForKey(key);
    }
    if (!forward) cycleEnded();
}

void BNStation::cycleEnded() {
    const float forward = model_->forwardValue();
    const float reverse = model_->reverseValue();
    if (alarm_.update(now(), forward, reverse, model_->forwardMaxValue())) changeAlarm();
    addToHistory({now(), forward, reverse, static_cast<float>(BNSwrAlarmRule::swrOf(forward, reverse)), true});
    recordCycle(true);
}

void BNStation::connectionChanged() {
    if (model_->isConnected()) return;
    addToHistory({now(), 0.0f, 0.0f, std::nanf(""), false});
    if (alarm_.isOn()) {
        alarm_.update(now(), 0.0f, 0.0f, model_->forwardMaxValue());
        changeAlarm();
    }
    recordCycle(false);
}

void BNStation::addToHistory(const BNHistory::Sample& sample) {
    willChangeValueForKey(kBNPropertyHistory);
    history_.add(sample);
    didChangeValueForKey(kBNPropertyHistory);
}

void BNStation::changeAlarm() {
    willChangeValueForKey(kBNPropertyAlarm);
    didChangeValueForKey(kBNPropertyAlarm);
    const char* label = "-[BNStation swrAlarm]";
    if (alarm_.isOn()) {
        BNLog(0, label, "SWR alarm: %@ with %0.2f W forward and %0.2f W reverse, above %0.1f\n", model_->swrLabel(),
              static_cast<double>(model_->forwardValue()), static_cast<double>(model_->reverseValue()),
              alarm_.settings().threshold);
    } else {
        BNLog(0, label, "SWR alarm cleared: %@\n", model_->isConnected() ? model_->swrLabel() : std::string("disconnected"));
    }
}

void BNStation::recordCycle(bool connected) {
    if (!isRecording()) return;
    const BNCsvRecorder::Row row{.time = std::chrono::system_clock::now(),
                                 .forwardWatts = model_->forwardValue(),
                                 .reverseWatts = model_->reverseValue(),
                                 .swr = connected ? model_->swrValue() : std::nan(""),  // as the JSON line has it
                                 .peakForwardWatts = forwardPeak_.peak(),
                                 .rangeWatts = model_->forwardMaxValue(),
                                 .alarm = alarm_.isOn(),
                                 .connected = connected};
    if (recorder_->record(row, now())) return;
    recordingError_ = recorder_->error();
    BNLog(0, "-[BNStation record]", "%@\n", recordingError_);
    willChangeValueForKey(kBNPropertyRecording);
    recorder_.reset();
    didChangeValueForKey(kBNPropertyRecording);
}

bool BNStation::startRecording(const std::string& path) {
    willChangeValueForKey(kBNPropertyRecording);
    recorder_ = BNCsvRecorder::open(path, recordingError_);
    if (recorder_) recordingError_.clear();
    didChangeValueForKey(kBNPropertyRecording);
    if (!recorder_) BNLog(0, "-[BNStation startRecording:]", "%@\n", recordingError_);
    return recorder_ != nullptr;
}

void BNStation::stopRecording() {
    willChangeValueForKey(kBNPropertyRecording);
    recorder_.reset();
    didChangeValueForKey(kBNPropertyRecording);
}

std::optional<std::string> BNStation::recordingPath() const {
    return isRecording() ? std::optional<std::string>(recorder_->path()) : std::nullopt;
}
