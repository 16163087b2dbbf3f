// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNStation.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <vector>
#include <cmath>
#include <string_view>

#include "log/BNLog.h"
#include "model/BNReadingLabels.h"
#include "names/BNNames.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "rig/BNBandPlan.h"
#include "station/BNTripCommand.h"

namespace {

// Each rule answers whether a value may be used for its key. The numeric bounds are the constants
// of the rule classes that later take the values, so a bound is changed there and not here. The
// constructor calls this before it registers defaults and reads settings.
void registerSettingRules() {
    using Value = platform::UserDefaults::Value;
    // A closed list, not a range: 5 passes, 3 and 2.5 do not. 0 passes because readSettings turns
    // it into "no hold time".
    platform::UserDefaults::registerRule(kBNSettingPeakHoldSeconds, [](const Value& value) {
        return value.is_number() && (value == 0 || value == 1 || value == 2 || value == 5 || value == 10);
    });
    platform::UserDefaults::registerRule(kBNSettingSwrAlarmThreshold, [](const Value& value) {
        return platform::UserDefaults::isNumberBetween(value, BNSwrAlarmRule::kLowestThreshold, BNSwrAlarmRule::kHighestThreshold);
    });
    platform::UserDefaults::registerRule(kBNSettingSwrAlarmMinimumWatts, [](const Value& value) {
        return platform::UserDefaults::isNumberBetween(value, 0.0, BNSwrAlarmRule::kHighestMinimumWatts);
    });
    platform::UserDefaults::registerRule(kBNSettingSwrAlarmPersistenceSeconds, [](const Value& value) {
        return platform::UserDefaults::isNumberBetween(value, 0.0, BNSwrAlarmRule::kLongestPersistenceSeconds);
    });
    platform::UserDefaults::registerRule(kBNSettingBandPlanRegion, [](const Value& value) {
        return platform::UserDefaults::isNumberBetween(value, 1, 3, true);
    });
    for (const char* key : {kBNSettingTripThreshold, kBNSettingTripHardThreshold}) {
        platform::UserDefaults::registerRule(key, [](const Value& value) {
            return platform::UserDefaults::isNumberBetween(value, BNTripRule::kLowestThreshold, BNTripRule::kHighestThreshold);
        });
    }
    for (const char* key : {kBNSettingTripPersistence, kBNSettingTripGraceSeconds}) {
        platform::UserDefaults::registerRule(key, [](const Value& value) {
            return platform::UserDefaults::isNumberBetween(value, 0.0, BNTripRule::kLongestSeconds);
        });
    }
    platform::UserDefaults::registerRule(kBNSettingDriftMargin, [](const Value& value) {
        return platform::UserDefaults::isNumberBetween(value, BNBandDrift::kLowestMargin, BNBandDrift::kHighestMargin);
    });
    // An empty array passes: no action is then chosen, and a trip is shown without anything being
    // stopped. The names are compared letter by letter in tripActionChosen, so a new action needs
    // its name both here and at its caller.
    platform::UserDefaults::registerRule(kBNSettingTripActions, [](const Value& value) {
        if (!value.is_array()) return false;
        for (const auto& action : value) {
            if (action != "unkey" && action != "haltWsjtx" && action != "command") return false;
        }
        return true;
    });
    platform::UserDefaults::registerRule(kBNSettingTripCauses, [](const Value& value) {
        if (!value.is_array()) return false;
        for (const auto& cause : value) {
            if (cause != "swr" && cause != "forward" && cause != "reflected" && cause != "meterLost" && cause != "pair") {
                return false;
            }
        }
        return true;
    });
    // One to 64 strings, the first not empty. The loop runs before front() is read as a string,
    // because get<std::string>() throws on another type. An argument with a NUL inside is refused,
    // since a C string would end there and cut the argument short.
    platform::UserDefaults::registerRule(kBNSettingTripCommand, [](const Value& value) {
        if (!value.is_array() || value.empty() || value.size() > 64) return false;
        for (const auto& argument : value) {
            if (!argument.is_string() || argument.get<std::string>().find('\0') != std::string::npos) return false;
        }
        return !value.front().get<std::string>().empty();
    });
}

}  // namespace

// The order matters: rules, then defaults, then the setting observers and a first readSettings,
// and the model's observers last, so that the first cycle already finds the peaks, alarm and trip
// rule set up.
BNStation::BNStation(std::shared_ptr<BNDisplayModel> model, platform::RunLoop& runLoop, platform::UserDefaults& defaults)
    : model_(std::move(model)),
      runLoop_(runLoop),
      defaults_(defaults),
      powerAlarms_(runLoop, defaults, [this](const std::string& cause, bool on) { powerAlarmChanged(cause, on); }) {
    registerSettingRules();
    // The trip threshold, the alarm's minimum watts and the trip command get no default here.
    // Without a threshold the SWR trip is off although "swr" is a default cause, and the missing
    // minimum reaches the alarm as "not set" rather than as 0.
    defaults_.registerDefaults({{kBNSettingPeakHoldSeconds, 2},
                                {kBNSettingSwrAlarmThreshold, 3.0},
                                {kBNSettingSwrAlarmPersistenceSeconds, 0.5},
                                {kBNSettingBandPlanRegion, BNBandPlan::kDefaultRegion},
                                {kBNSettingTripHardThreshold, 5.0},
                                {kBNSettingTripPersistence, 0.2},
                                {kBNSettingTripGraceSeconds, 0.5},
                                {kBNSettingTripActions, {"unkey", "haltWsjtx"}},
                                {kBNSettingTripCauses, {"swr"}},
                                {kBNSettingDriftMargin, BNBandDrift::kDefaultMargin}});
    // A change to any one of these keys reads all the settings again, so readSettings must stay
    // harmless to repeat.
    for (const char* key : {kBNSettingPeakHoldSeconds, kBNSettingSwrAlarmThreshold, kBNSettingSwrAlarmMinimumWatts,
                            kBNSettingSwrAlarmPersistenceSeconds, kBNSettingBandPlanRegion, kBNSettingTripThreshold,
                            kBNSettingTripHardThreshold, kBNSettingTripPersistence, kBNSettingTripGraceSeconds,
                            kBNSettingTripActions, kBNSettingTripCommand, kBNSettingTripCauses,
                            kBNSettingForwardPowerLimit, kBNSettingReflectedPowerLimit}) {
        defaults_.addObserver(this, key, [this](const std::string&) { readSettings(); });
    }
    readSettings();
    model_->addPollCycleObserver(this, [this](const BNPollCycle& cycle) { cycleEnded(cycle); });
    model_->addDidChangeObserver(this, kBNPropertyIsConnected, [this] { connectionChanged(); });
}

// The observers hold a bare pointer to this station, while the radio links and the model are
// shared and may outlive it. Every registration is therefore undone here, and a new observer needs
// its removal here too.
BNStation::~BNStation() {
    if (rig_) rig_->removeObserver(this);
    if (wsjtx_) wsjtx_->removeObserver(this);
    model_->removeObserver(this);
    model_->removePollCycleObserver(this);
    defaults_.removeObserver(this);
}

// Seconds on the run loop's clock. The alarm gets its time from cycle.endedSeconds in cycleEnded
// and from here in connectionChanged, so both must count on the same clock. Wall-clock times are
// taken separately where a record needs them.
double BNStation::now() const { return platform::nanosecondsToSeconds(runLoop_.now()); }

void BNStation::readSettings() {
    // 0 seconds is passed on as no time at all, not as a hold of zero length: 0 gives nullopt, 2
    // gives 2.0. Both peaks share the one setting.
    const double hold = defaults_.doubleForKey(kBNSettingPeakHoldSeconds);
    const std::optional<double> holdSeconds = hold > 0 ? std::optional<double>(hold) : std::nullopt;
    forwardPeak_.setHoldSeconds(holdSeconds);
    reversePeak_.setHoldSeconds(holdSeconds);
    // Starts from the alarm's current settings, so a field that is not read here keeps its value.
    BNSwrAlarmRule::Settings settings = alarm_.settings();
    settings.threshold = defaults_.doubleForKey(kBNSettingSwrAlarmThreshold);
    // Read as an object because doubleForKey could not tell "not set" from 0. With nothing set,
    // the alarm gets nullopt and is later asked for its minimum with the range's maximum in hand.
    const auto minimum = defaults_.objectForKey(kBNSettingSwrAlarmMinimumWatts);
    settings.minimumForwardWatts = minimum ? std::optional<double>(minimum->get<double>()) : std::nullopt;
    settings.persistenceSeconds = defaults_.doubleForKey(kBNSettingSwrAlarmPersistenceSeconds);
    alarm_.setSettings(settings);
    readTripSettings();
    const auto region = static_cast<int>(defaults_.integerForKey(kBNSettingBandPlanRegion));
    // The band derives from the frequency and the region, so a new region can rename it with the
    // radio untouched. An unchanged region announces nothing, which matters because any setting's
    // change leads here.
    if (region != bandPlanRegion_) {
        willChangeValueForKey(kBNPropertyBand);
        bandPlanRegion_ = region;
        didChangeValueForKey(kBNPropertyBand);
    }
}

// A null client takes the link away. The old client is let go before the pointer is replaced, or
// it would go on calling this station. The connection has its own observer, since radioChanged
// uses the client's values only while it is connected: losing rigctld must switch to what WSJT-X
// says.
void BNStation::setRigctld(std::shared_ptr<BNRigctldClient> rig) {
    if (rig_) rig_->removeObserver(this);
    rig_ = std::move(rig);
    if (rig_) {
        for (const char* key : {kBNPropertyFrequency, kBNPropertyTransmitting}) {
            rig_->addDidChangeObserver(this, key, [this] { radioChanged(); });
        }
        rig_->addDidChangeObserver(this, kBNPropertyRigConnected, [this] {
            radioChanged();
            radioLinkChanged();
        });
    }
    // Run for a null client too, so that values from the link just removed do not linger.
    radioChanged();
    radioLinkChanged();
    warnWhenTripCannotAct();
}

// Exchanged as in setRigctld, and null takes the link away. The instances are watched besides
// frequency and PTT because radioLink is worded from their count.
void BNStation::setWsjtx(std::shared_ptr<BNWsjtxListener> wsjtx) {
    if (wsjtx_) wsjtx_->removeObserver(this);
    wsjtx_ = std::move(wsjtx);
    if (wsjtx_) {
        for (const char* key : {kBNPropertyFrequency, kBNPropertyTransmitting}) {
            wsjtx_->addDidChangeObserver(this, key, [this] { radioChanged(); });
        }
        // One that starts, or is first heard, while the trip stands is halted too.
        wsjtx_->addDidChangeObserver(this, kBNPropertyWsjtxInstances, [this] {
            radioLinkChanged();
            if (tripped_ && tripActionChosen("haltWsjtx")) haltWsjtx();
        });
    }
    radioChanged();
    radioLinkChanged();
    warnWhenTripCannotAct();
}

// Built from fresh settings, unlike the alarm's in readSettings: when the threshold is removed
// from the defaults it becomes unset again, and the SWR trip goes off.
void BNStation::readTripSettings() {
    BNTripRule::Settings settings;
    if (const auto threshold = defaults_.objectForKey(kBNSettingTripThreshold)) settings.threshold = threshold->get<double>();
    settings.hardThreshold = defaults_.doubleForKey(kBNSettingTripHardThreshold);
    settings.persistenceSeconds = defaults_.doubleForKey(kBNSettingTripPersistence);
    settings.graceSeconds = defaults_.doubleForKey(kBNSettingTripGraceSeconds);
    tripRule_.setSettings(settings);
    warnWhenTripCannotAct();
}

bool BNStation::tripCauseChosen(const char* cause) const {
    const auto causes = defaults_.objectForKey(kBNSettingTripCauses);
    return causes && causes->is_array() && std::find(causes->begin(), causes->end(), cause) != causes->end();
}

// A chosen cause counts only with something to compare against: {"swr"} without a threshold is
// off, and with a threshold of 3.0 it is on. A lost meter needs no limit, so choosing it is
// enough.
bool BNStation::tripIsOn() const {
    return (tripCauseChosen("swr") && tripRule_.settings().threshold) ||
           (tripCauseChosen("forward") && powerAlarms_.forwardLimit()) ||
           (tripCauseChosen("reflected") && powerAlarms_.reflectedLimit()) || tripCauseChosen("meterLost");
}

// The SWR alarm goes to the front, so with high SWR and high forward power the list reads "swr",
// "forward".
std::vector<std::string> BNStation::alarms() const {
    std::vector<std::string> causes = powerAlarms_.causes();
    if (alarm_.isOn()) causes.insert(causes.begin(), "swr");
    return causes;
}

// Said at level 0 each way, as the SWR alarm is; a cause chosen to trip trips.
void BNStation::powerAlarmChanged(const std::string& cause, bool on) {
    // The list is put together on request in alarms(), so nothing is stored between these two
    // calls: the pair only tells the observers to read it again.
    willChangeValueForKey(kBNPropertyAlarms);
    didChangeValueForKey(kBNPropertyAlarms);
    const char* label = "-[BNStation powerAlarm]";
    const float forward = model_->forwardValue();
    const float reverse = model_->reverseValue();
    if (cause == "forward") {
        if (on) {
            BNLog(0, label, "forward power alarm: %0.2f W, above the limit of %g W\n", static_cast<double>(forward),
                  powerAlarms_.forwardLimit().value_or(0.0));
        } else {
            BNLog(0, label, "forward power alarm cleared\n");
        }
    } else if (cause == "reflected") {
        if (on) {
            BNLog(0, label, "reflected power alarm: %0.2f W, above the limit of %g W\n", static_cast<double>(reverse),
                  powerAlarms_.reflectedLimit().value_or(0.0));
        } else {
            BNLog(0, label, "reflected power alarm cleared\n");
        }
    } else if (on) {
        BNLog(0, label, "meter lost while transmitting: no reading for %g s while the radio's PTT is on: the "
              "station transmits blind\n", powerAlarms_.meterLostSeconds());
    } else {
        // The alarm ends either through a reading or through the PTT. radioChanged stores the new
        // PTT before pttChanged passes it on, so transmitting_ tells here which of the two it was.
        // An unknown PTT is worded as a stop.
        BNLog(0, label, "meter lost while transmitting cleared: %@\n",
              std::string(transmitting_ == true ? "a reading came" : "the radio stopped transmitting"));
    }
    // The power alarms trip from the cycle (tripOnPowerAlarms); with the meter lost, no cycle comes.
    if (on && cause == "meterLost" && !tripped_ && tripCauseChosen("meterLost")) startTrip(cause, {0.0f, 0.0f, now()});
}

// Each cycle, so that an alarm still standing when a trip is acknowledged trips again.
void BNStation::tripOnPowerAlarms(const BNPollCycle& cycle) {
    // The first chosen cause in the list starts the trip and sets tripped_, which holds back the
    // rest: with "forward" and "reflected" both standing, one trip starts, not two. A lost meter
    // is left to powerAlarmChanged.
    for (const auto& cause : powerAlarms_.causes()) {
        if (!tripped_ && cause != "meterLost" && tripCauseChosen(cause.c_str())) startTrip(cause, cycle);
    }
}

// A link counts once it is set, whether or not it answers at the moment: a rigctld that is lost
// for now still makes "unkey" an action that can act.
bool BNStation::tripCanAct() const {
    return (tripActionChosen("unkey") && rig_) || (tripActionChosen("haltWsjtx") && wsjtx_) ||
           (tripActionChosen("command") && defaults_.objectForKey(kBNSettingTripCommand).has_value());
}

// Said once each time it becomes so, not at every reading of the settings;
// judged on a later turn, once the links made at start are in place.
void BNStation::warnWhenTripCannotAct() {
    // Several calls in one turn, such as from the constructor and then from setRigctld and
    // setWsjtx, lead to a single judgement, because a pending check is not replaced.
    if (!cannotActCheck_.isPending()) {
        cannotActCheck_ = runLoop_.performAfterDelay(0.0, [this] { judgeWhetherTripCanAct(); });
    }
}

void BNStation::judgeWhetherTripCanAct() {
    // cannotActSaid_ is both the announced value and the memory of what was logged. When an action
    // becomes possible the flag falls without a log line, so the next time none can act it is said
    // again.
    const bool cannot = tripIsOn() && !tripCanAct();
    if (cannot && !cannotActSaid_) {
        BNLog(0, "-[BNStation trip]", "the trip is on, but no action can act: no rigctld (--rigctld), no WSJT-X "
              "(--wsjtx) and no command are set up for stationTripActions; a trip will be shown, and you must "
              "stop transmitting yourself\n");
    }
    if (cannot == cannotActSaid_) return;
    willChangeValueForKey(kBNPropertyTripCannotAct);
    cannotActSaid_ = cannot;
    didChangeValueForKey(kBNPropertyTripCannotAct);
}

// While a trip stands, a radio keyed again is stopped again at once.
void BNStation::pttChanged() {
    // Both rules hear every change of PTT, before the early return below, because they time their
    // judgement from it even when no trip stands. The value may be nullopt when no link knows it.
    tripRule_.pttChanged(now(), transmitting_);
    powerAlarms_.pttChanged(now(), transmitting_);
    if (!tripped_ || transmitting_ != true) return;
    // Asked before the log line, so that it does not claim a stop that no link could carry out.
    const bool unkeys = tripActionChosen("unkey") && rig_;
    const bool halts = tripActionChosen("haltWsjtx") && wsjtx_;
    if (!unkeys && !halts) return;
    BNLog(0, "-[BNStation trip]", "the radio keyed while the trip stands: %@\n",
          std::string(unkeys ? "unkeying it again" : "asking WSJT-X to halt again"));
    stopTransmitter();
}

void BNStation::checkTrip(const BNPollCycle& cycle) {
    // The rule's update comes first in the condition on purpose: && stops at the first false, so
    // with tripped_ or the chosen cause in front the rule would miss cycles and its persistence
    // would be timed wrongly.
    if (tripRule_.update(cycle.endedSeconds, cycle.forwardWatts, cycle.reverseWatts, alarmMinimumWatts()) && !tripped_ &&
        tripCauseChosen("swr")) {
        startTrip("swr", cycle);
    }
}

// Only logs; startTrip has set trippedAgain_ before. The last branch names no watts, because a
// trip for a lost meter comes with a made-up cycle of 0 W forward and reverse.
void BNStation::sayTrip(const std::string& cause, const BNPollCycle& cycle) const {
    const char* label = "-[BNStation trip]";
    const std::string again = trippedAgain_ ? " again" : "";
    const auto forward = static_cast<double>(cycle.forwardWatts);
    const auto reverse = static_cast<double>(cycle.reverseWatts);
    if (cause == "swr") {
        BNLog(0, label, "TRIP%@: SWR %@ with %0.2f W forward and %0.2f W reverse; it stands until acknowledged\n", again,
              BNSwrLabelText(BNSwrValue(cycle.forwardWatts, cycle.reverseWatts)), forward, reverse);
    } else if (cause == "forward") {
        BNLog(0, label, "TRIP%@: forward power %0.2f W above the limit of %g W; it stands until acknowledged\n", again,
              forward, powerAlarms_.forwardLimit().value_or(0.0));
    } else if (cause == "reflected") {
        BNLog(0, label, "TRIP%@: reflected power %0.2f W above the limit of %g W; it stands until acknowledged\n", again,
              reverse, powerAlarms_.reflectedLimit().value_or(0.0));
    } else {
        BNLog(0, label, "TRIP%@: no reading from the meter for %g s while the radio transmits; it stands until "
              "acknowledged\n", again, powerAlarms_.meterLostSeconds());
    }
}

// Callers check tripped_ first, so a standing trip is not started over. tripped_ is set before any
// action runs, since the unkey retry and the command's result are kept only while it is true.
void BNStation::startTrip(const std::string& cause, const BNPollCycle& cycle) {
    willChangeValueForKey(kBNPropertyTrip);
    tripped_ = true;
    tripCause_ = cause;
    tripTime_ = std::chrono::system_clock::now();
    // Compared with the last acknowledgement, not with the last trip. Without an acknowledgement
    // so far the optional is empty and the result is false.
    trippedAgain_ = acknowledgedSeconds_ && now() - *acknowledgedSeconds_ < kTrippedAgainSeconds;
    didChangeValueForKey(kBNPropertyTrip);
    sayTrip(cause, cycle);
    tripActions_.clear();
    unkeyFailures_ = 0;
    // The transmitter is asked to stop before the command is started, so the command does not
    // delay it.
    stopTransmitter();
    if (tripActionChosen("command")) startTripCommand(cycle);
    // Each action that acts leaves a result, so an empty list means none did. This also covers
    // "haltWsjtx" chosen with no instance heard, which tripCanAct cannot see. The true marks that
    // the transmitter may still be on.
    if (tripActions_.empty()) {
        setTripAction({"none", "no action is set up: stop transmitting yourself", true});
        BNLog(0, "-[BNStation trip]", "no trip action could act (no rigctld, no WSJT-X heard, no command): "
              "stop transmitting yourself\n");
    }
}

// Returns false and changes nothing when no trip stands. The rule is reset so that old readings do
// not count towards the next trip, and the time is kept for "again" in startTrip. The pending
// unkey is cancelled, but a command already running is left to end.
bool BNStation::acknowledgeTrip() {
    if (!tripped_) return false;
    willChangeValueForKey(kBNPropertyTrip);
    tripped_ = false;
    tripCause_.clear();
    tripTime_.reset();
    acknowledgedSeconds_ = now();
    tripRule_.reset();
    powerAlarms_.acknowledged(now());
    unkeyRetry_.cancel();
    didChangeValueForKey(kBNPropertyTrip);
    willChangeValueForKey(kBNPropertyTripActions);
    tripActions_.clear();
    didChangeValueForKey(kBNPropertyTripActions);
    BNLog(0, "-[BNStation acknowledgeTrip]", "the trip is acknowledged: the radio may transmit again\n");
    return true;
}

// Read from the defaults at each call, so a changed choice holds at once, even for a trip that
// already stands.
bool BNStation::tripActionChosen(const char* action) const {
    const auto actions = defaults_.objectForKey(kBNSettingTripActions);
    return actions && actions->is_array() && std::find(actions->begin(), actions->end(), action) != actions->end();
}

// Each action where its link exists: the radio through rigctld, WSJT-X by its own message.
void BNStation::stopTransmitter() {
    if (tripActionChosen("unkey")) unkeyRadio();
    if (tripActionChosen("haltWsjtx")) haltWsjtx();
}

void BNStation::haltWsjtx() {
    // A result is kept only when haltTransmission returns more than 0. Otherwise the list stays as
    // it was, and startTrip can tell that nothing acted.
    if (wsjtx_ && wsjtx_->haltTransmission() > 0) setTripAction({"haltWsjtx", "asked WSJT-X to halt", false});
}

// Called for a new trip, for a radio keyed again and by the retry timer. A waiting retry is
// cancelled first, so that two chains of retries cannot run side by side.
void BNStation::unkeyRadio() {
    if (!rig_) return;
    unkeyRetry_.cancel();
    // "Waiting" is shown for the first attempt only. A later attempt leaves the last outcome
    // standing until the new answer comes, so the text does not flip back and forth each second.
    const bool said = std::any_of(tripActions_.begin(), tripActions_.end(),
                                  [](const BNTripActionResult& result) { return result.action == "unkey"; });
    if (!said) setTripAction({"unkey", "unkeying through rigctld: waiting for its PTT to read back", true});
    // The answer may come after the station is gone, as the client is shared. The weak pointer to
    // alive_ fails to lock then, and this is not touched.
    rig_->unkey([alive = std::weak_ptr<bool>(alive_), this](std::optional<bool> transmitting) {
        if (alive.lock()) unkeyChecked(transmitting);
    });
}

// A radio that answers "T 0" but keeps transmitting is unkeyed again while
// the trip stands; one that does not answer is unkeyed when it answers
// again and reads transmitting (pttChanged).
void BNStation::unkeyChecked(std::optional<bool> transmitting) {
    const char* label = "-[BNStation trip]";
    // The answer has three states: off ends the matter, on leads to another try, and nullopt means
    // no answer and sets no timer.
    if (transmitting == false) {
        setTripAction({"unkey", "unkeyed through rigctld, PTT read back off", false});
        BNLog(0, label, "%@\n", std::string(unkeyFailures_ > 0 ? "the radio is unkeyed at last: its PTT reads off"
                                                                : "the radio is unkeyed: its PTT reads off"));
        unkeyFailures_ = 0;
        return;
    }
    if (!tripped_) return;
    ++unkeyFailures_;
    if (transmitting == true) {
        setTripAction({"unkey", "T 0 sent through rigctld, but the PTT still reads on: the transmitter is still on", true});
        BNLog(0, label, "the radio still transmits after T 0 through rigctld: unkeying it again every second\n");
        // The trip may be acknowledged or the action taken off the list during the wait, so both
        // are checked again when the timer fires. The next answer comes back through unkeyChecked,
        // which sets the next timer if the PTT still reads on.
        unkeyRetry_ = runLoop_.performAfterDelay(kUnkeyRetrySeconds, [this] {
            if (tripped_ && tripActionChosen("unkey")) unkeyRadio();
        });
        return;
    }
    setTripAction({"unkey", "rigctld did not answer: the transmitter may still be on", true});
    BNLog(0, label, "rigctld did not answer the unkey: the transmitter may still be on; unkeying it when rigctld "
          "answers again\n");
}

// One result per action: a later word of the same action replaces the earlier.
void BNStation::setTripAction(BNTripActionResult result) {
    const auto same = std::find_if(tripActions_.begin(), tripActions_.end(),
                                   [&](const BNTripActionResult& known) { return known.action == result.action; });
    // An equal result is dropped without a word to the observers: a radio that stays keyed through
    // ten retries gives the same text ten times and is announced once.
    if (same != tripActions_.end() && *same == result) return;
    willChangeValueForKey(kBNPropertyTripActions);
    if (same != tripActions_.end()) {
        *same = std::move(result);
    } else {
        // A new action goes to the end, so the results stand in the order in which the actions
        // first reported.
        tripActions_.push_back(std::move(result));
    }
    didChangeValueForKey(kBNPropertyTripActions);
}

// One result with the mark is enough: WSJT-X asked to halt does not outweigh an unkey that failed.
// An empty list gives false.
bool BNStation::tripLeavesTransmitterOn() const {
    return std::any_of(tripActions_.begin(), tripActions_.end(),
                       [](const BNTripActionResult& result) { return result.transmitterMayBeOn; });
}

// The command's words are read when it starts, so a queued run uses the setting of that moment,
// while the watts come from the cycle of its trip.
void BNStation::runTripCommand(const BNPollCycle& cycle) {
    const auto arguments = defaults_.objectForKey(kBNSettingTripCommand);
    std::vector<std::string> words;
    if (arguments) words = arguments->get<std::vector<std::string>>();
    // std::to_chars writes the shortest text that reads back as the same number, with a point
    // whatever the locale: 12.5 gives "12.5". The longest such double takes 24 characters, so 32
    // are enough; no NUL is written, hence the end pointer.
    const auto text = [](double value) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        return std::string(buffer, end);
    };
    std::map<std::string, std::string> values{
        {"BRINTLE_TRIP_SWR", BNSwrLabelText(BNSwrValue(cycle.forwardWatts, cycle.reverseWatts))},
        {"BRINTLE_TRIP_FORWARD_W", text(cycle.forwardWatts)},
        {"BRINTLE_TRIP_REVERSE_W", text(cycle.reverseWatts)},
        {"BRINTLE_TRIP_FREQUENCY_HZ", frequency() ? std::to_string(*frequency()) : ""},
        {"BRINTLE_TRIP_BAND", band().value_or("")},
        {"BRINTLE_TRIP_CAUSE", tripCause_},
    };
    tripCommandRunning_ = true;
    // A queued run may start after its trip was acknowledged. The result list is empty by then and
    // stays so.
    if (tripped_) setTripAction({"command", "running the command", false});
    BNTripCommand::start(words, values, runLoop_, [alive = std::weak_ptr<bool>(alive_), this](const std::string& outcome) {
        if (alive.lock()) tripCommandEnded(outcome);
    });
}

// One trip command at a time: a trip while it runs runs it once more after.
void BNStation::startTripCommand(const BNPollCycle& cycle) {
    if (!tripCommandRunning_) {
        runTripCommand(cycle);
        return;
    }
    // Said for the first waiting trip only. A later one replaces the waiting cycle, so three trips
    // during one run lead to one more run, with the last trip's values.
    if (!queuedTripCommand_) {
        BNLog(0, "-[BNStation trip]", "a trip came while the trip command still runs: it runs again once that one ends\n");
    }
    queuedTripCommand_ = cycle;
    setTripAction({"command", "the command still runs from the trip before: it runs again once that one ends", false});
}

// The next command starts on a later turn: the one that ended is still on the stack.
void BNStation::tripCommandEnded(const std::string& outcome) {
    tripCommandRunning_ = false;
    // With a run queued, the text about the waiting command stands instead of this outcome. The
    // words "could not" at the start are how a failure is recognised, so the outcome texts of
    // BNTripCommand must keep that beginning.
    if (tripped_ && !queuedTripCommand_) setTripAction({"command", outcome, outcome.starts_with("could not")});
    if (!queuedTripCommand_) return;
    // Copied out before the reset, which destroys the queued cycle; the timer then carries its own
    // copy.
    const BNPollCycle next = *queuedTripCommand_;
    queuedTripCommand_.reset();
    queuedCommandStart_ = runLoop_.performAfterDelay(0.0, [this, next] { runTripCommand(next); });
}

// rigctld wins while it answers: it asks the radio itself. WSJT-X's status
// fills in otherwise, and where rigctld knows no value (a radio without PTT
// through rigctld). Each changed value is announced once.
void BNStation::radioChanged() {
    // Frequency and PTT fall back separately: if rigctld gives 14074000 Hz but no PTT and WSJT-X
    // says it transmits, the station has that frequency and a PTT that is on.
    const bool rigAnswers = rig_ && rig_->isConnected();
    std::optional<std::int64_t> frequency = rigAnswers ? rig_->frequency() : std::nullopt;
    std::optional<bool> transmitting = rigAnswers ? rig_->transmitting() : std::nullopt;
    if (!frequency && wsjtx_) frequency = wsjtx_->frequency();
    if (!transmitting && wsjtx_) transmitting = wsjtx_->transmitting();
    // The band is announced along with the frequency because it is derived from it, even when the
    // move stays within one band.
    if (frequency != frequency_) {
        willChangeValueForKey(kBNPropertyFrequency);
        willChangeValueForKey(kBNPropertyBand);
        frequency_ = frequency;
        didChangeValueForKey(kBNPropertyFrequency);
        didChangeValueForKey(kBNPropertyBand);
    }
    if (transmitting != transmitting_) {
        willChangeValueForKey(kBNPropertyTransmitting);
        transmitting_ = transmitting;
        didChangeValueForKey(kBNPropertyTransmitting);
        // Called after the new value is stored, as pttChanged reads transmitting_ and not an
        // argument.
        pttChanged();
    }
}

void BNStation::radioLinkChanged() {
    willChangeValueForKey(kBNPropertyRadioLink);
    didChangeValueForKey(kBNPropertyRadioLink);
}

// A rigctld that is set takes the word even when lost: WSJT-X is named only without one, although
// its values may be the ones in use.
std::string BNStation::radioLink() const {
    if (rig_) return rig_->isConnected() ? "rigctld connected" : "rigctld lost";
    if (wsjtx_) return wsjtx_->instanceCount() > 0 ? "WSJT-X heard" : "WSJT-X not heard";
    return "none";
}

std::optional<std::string> BNStation::band() const {
    return frequency_ ? std::optional<std::string>(BNBandPlan::bandOf(*frequency_, bandPlanRegion_)) : std::nullopt;
}

// The one minimum shared by the trip rule, the power alarms, the band records and the check for
// keying. It is worked out from the range's maximum at each call, so it follows a change of range.
double BNStation::alarmMinimumWatts() const {
    return alarm_.minimumForwardWatts(model_->forwardMaxValue());
}

// Forward power rising to the alarm's minimum is a radio keying: its PTT is
// asked now rather than at the next second.
void BNStation::askRadioWhenKeyed(float forwardWatts) {
    const double minimum = alarmMinimumWatts();
    // With a minimum of 5 W, going from 0 to 6 W asks the radio and going on from 6 to 8 W does
    // not. The negated comparison also counts a NaN before as "below".
    const bool rose = forwardWatts >= minimum && forwardWatts > 0.0f && !(lastForwardWatts_ >= minimum);
    lastForwardWatts_ = forwardWatts;
    if (rose && rig_) rig_->pollSoon();
}

void BNStation::resetPeaks() {
    // Both peaks are cleared between the announcements, so an observer of either one does not see
    // a half-reset pair.
    willChangeValueForKey(kBNPropertyPeakForwardValue);
    willChangeValueForKey(kBNPropertyPeakReverseValue);
    forwardPeak_.reset();
    reversePeak_.reset();
    didChangeValueForKey(kBNPropertyPeakForwardValue);
    didChangeValueForKey(kBNPropertyPeakReverseValue);
}

void BNStation::updatePeak(BNPeakHold& peak, const char* key, double seconds, float watts) {
    // The hold decides by itself whether a reading moves the peak, so the values before and after
    // are compared. Observers hear of a change once it is made, and steady power does not wake
    // them.
    const std::optional<float> before = peak.peak();
    peak.reading(seconds, watts);
    if (peak.peak() == before) return;
    willChangeValueForKey(key);
    didChangeValueForKey(key);
}

// The order carries data from step to step: peaks and alarm are brought up to date before
// recordCycle writes them, and the power alarms get the reading before tripOnPowerAlarms asks for
// their causes. A cycle without a connection is left out, as connectionChanged handles the loss.
void BNStation::cycleEnded(const BNPollCycle& cycle) {
    if (!model_->isConnected()) return;
    lastReadingTime_ = std::chrono::system_clock::now();
    askRadioWhenKeyed(cycle.forwardWatts);
    updatePeak(forwardPeak_, kBNPropertyPeakForwardValue, cycle.endedSeconds, cycle.forwardWatts);
    updatePeak(reversePeak_, kBNPropertyPeakReverseValue, cycle.endedSeconds, cycle.reverseWatts);
    // Taken before the update, because changeAlarm compares them with the alarm's new state to see
    // which of the two flags moved.
    const bool wasOn = alarm_.isOn();
    const bool wasReversed = alarm_.isReversed();
    if (alarm_.update(cycle.endedSeconds, cycle.forwardWatts, cycle.reverseWatts, model_->forwardMaxValue())) {
        changeAlarm(wasOn, wasReversed);
    }
    checkTrip(cycle);
    powerAlarms_.reading(cycle.endedSeconds, cycle.forwardWatts, cycle.reverseWatts,
                         cycle.forwardWatts >= alarmMinimumWatts() && cycle.forwardWatts > 0.0f,
                         alarm_.settings().persistenceSeconds, model_->updateInterval());
    tripOnPowerAlarms(cycle);
    recordBand(cycle);
    addToHistory({cycle.endedSeconds, cycle.forwardWatts, cycle.reverseWatts,
                  BNSwrOf(cycle.forwardWatts, cycle.reverseWatts).value, true});
    recordCycle(true, cycle);
}

// Until this is called there is no recorder, and recordBand returns at once, so no drift is
// gathered either. Drift is judged from the recorder's interval handler.
void BNStation::keepBandRecords(const std::string& path, std::optional<int> maxPages) {
    bandRecorder_ = std::make_unique<BNBandRecorder>(path, runLoop_, maxPages);
    bandRecorder_->setIntervalHandler([this] { judgeDrift(); });
}

// A drift is the antenna's news, said once each way at level 0.
void BNStation::judgeDrift() {
    const BNBandStore* store = bandRecorder_->store();
    // Without a store the answer is nullopt, the same as when the store can give no median.
    const auto reference = [store](const std::string& band, std::int64_t fromHour, std::int64_t toHour) {
        BNBandStore::Failure failure;
        return store ? store->medianOfHourlyMeans(band, fromHour, toHour, BNBandDrift::kFewestReferenceHours, failure)
                     : std::nullopt;
    };
    // Wall-clock milliseconds since the epoch, as recordBand passes to drift_.add. The run loop's
    // time from now() would not match them.
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    const auto changes = drift_.judge(nowMs, defaults_.doubleForKey(kBNSettingDriftMargin), reference);
    if (changes.empty()) return;
    willChangeValueForKey(kBNPropertyDrift);
    for (const auto& change : changes) {
        if (change.drifting) {
            BNLog(0, "-[BNStation drift]",
                  "SWR drift on %@: %0.2f over the last hour of transmitting, above its 30-day median %0.2f by more "
                  "than %0.2f: the antenna or feed line is changing\n",
                  change.band, change.recentSwr, change.referenceSwr, defaults_.doubleForKey(kBNSettingDriftMargin));
        } else {
            BNLog(0, "-[BNStation drift]", "SWR on %@ is back near its 30-day median: %0.2f over the last hour, median %0.2f\n",
                  change.band, change.recentSwr, change.referenceSwr);
        }
    }
    didChangeValueForKey(kBNPropertyDrift);
}

std::vector<std::string> BNStation::driftingBands() const {
    return {drift_.drifting().begin(), drift_.drifting().end()};
}

// Transmitting is what the radio's PTT says; without a radio that says, forward
// power at the alarm's minimum. Below that minimum the SWR is the meter's
// noise, and reverse at or above forward no SWR at all: neither is kept.
// Without a frequency the band is "unknown", kept without bins.
void BNStation::recordBand(const BNPollCycle& cycle) {
    if (!bandRecorder_) return;
    const double minimum = alarmMinimumWatts();
    const bool powered = cycle.forwardWatts > 0.0f && cycle.forwardWatts >= minimum;
    // Both must hold. PTT on at 0 W is not kept, and neither is PTT off at 10 W; an unknown PTT at
    // 10 W is, since powered then stands in for it.
    if (!transmitting().value_or(powered) || !powered) return;
    const BNSwr swr = BNSwrOf(cycle.forwardWatts, cycle.reverseWatts);
    if (swr.condition != BNSwrCondition::measured || !std::isfinite(swr.value)) return;
    const auto hertz = frequency();
    const std::string bandName = band().value_or(BNBandStore::kUnknownBand);
    // False without a frequency and also outside the bands: the reading is then recorded under its
    // band name but without its frequency.
    const bool binned = hertz && bandName != BNBandPlan::kOutOfBand;
    const auto time = lastReadingTime_.value_or(std::chrono::system_clock::now());
    bandRecorder_->add(bandName, binned ? hertz : std::nullopt, swr.value, cycle.forwardWatts, time);
    // "unknown" and "out of band" may be many bands: no drift is judged on them.
    if (binned) {
        drift_.add(bandName, swr.value,
                   std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
    }
}

// What is waiting is written first, so the reader sees every reading.
const BNBandStore* BNStation::writtenBandStore(std::string& problem) {
    // Null comes with the reason in problem. The store belongs to the recorder, so the pointer
    // must not be kept beyond it.
    if (!bandRecorder_) {
        problem = "band records are not kept";
        return nullptr;
    }
    bandRecorder_->writeNow();
    if (!bandRecorder_->store()) problem = bandRecorder_->problem().empty() ? "no band records yet" : bandRecorder_->problem();
    return bandRecorder_->store();
}

// nullopt means failure, with the reason in problem. A caller must test the result and not the
// text, because problem is left as it was on success.
std::optional<std::vector<BNBandStore::Summary>> BNStation::bandTable(std::string& problem) {
    const BNBandStore* store = writtenBandStore(problem);
    if (!store) return std::nullopt;
    BNBandStore::Failure failure;
    auto table = store->summaries(failure);
    if (!table) problem = failure.text;
    return table;
}

std::optional<std::vector<BNBandStore::Bin>> BNStation::bandBins(const std::string& band, std::string& problem) {
    const BNBandStore* store = writtenBandStore(problem);
    if (!store) return std::nullopt;
    BNBandStore::Failure failure;
    auto bins = store->bins(band, failure);
    if (!bins) problem = failure.text;
    return bins;
}

// Acts on a loss only; after a connection the cycles do the work. The last forward power is set to
// 0, so that the first powered reading afterwards counts as keying and the radio is asked soon.
void BNStation::connectionChanged() {
    if (model_->isConnected()) return;
    lastForwardWatts_ = 0.0f;
    powerAlarms_.meterGone();
    // A marker for the gap, with NaN for an SWR nobody measured and false where cycleEnded passes
    // true.
    addToHistory({now(), 0.0f, 0.0f, std::nanf(""), false});
    const bool wasOn = alarm_.isOn();
    const bool wasReversed = alarm_.isReversed();
    // Readings stop with the connection, so the alarm is given 0 W here; otherwise it would be
    // left standing on its last reading.
    if (alarm_.update(now(), 0.0f, 0.0f, model_->forwardMaxValue())) changeAlarm(wasOn, wasReversed);
    // The row keeps the model's last watts but is marked as not connected, and recordCycle leaves
    // its SWR as NaN.
    recordCycle(false, {model_->forwardValue(), model_->reverseValue(), now()});
}

void BNStation::addToHistory(const BNHistory::Sample& sample) {
    willChangeValueForKey(kBNPropertyHistory);
    history_.add(sample);
    didChangeValueForKey(kBNPropertyHistory);
}

void BNStation::changeAlarm(bool wasOn, bool wasReversed) {
    const char* label = "-[BNStation swrAlarm]";
    // The alarm and the reversed state are compared separately, as one update can change both. The
    // new values are already in alarm_, so the will and did calls only announce them.
    if (alarm_.isOn() != wasOn) {
        willChangeValueForKey(kBNPropertyAlarm);
        willChangeValueForKey(kBNPropertyAlarms);
        didChangeValueForKey(kBNPropertyAlarm);
        didChangeValueForKey(kBNPropertyAlarms);
        if (alarm_.isOn()) {
            BNLog(0, label, "SWR alarm: %@ with %0.2f W forward and %0.2f W reverse, above %0.1f\n", model_->swrLabel(),
                  static_cast<double>(model_->forwardValue()), static_cast<double>(model_->reverseValue()),
                  alarm_.settings().threshold);
        } else {
            BNLog(0, label, "SWR alarm cleared: %@\n",
                  model_->isConnected() ? model_->swrLabel() : std::string("disconnected"));
        }
    }
    if (alarm_.isReversed() != wasReversed) {
        willChangeValueForKey(kBNPropertyReversed);
        didChangeValueForKey(kBNPropertyReversed);
        if (alarm_.isReversed()) {
            BNLog(0, label, "%@ (%0.2f W forward, %0.2f W reverse)\n", std::string(kBNReversedPowerText),
                  static_cast<double>(model_->forwardValue()), static_cast<double>(model_->reverseValue()));
        } else {
            BNLog(0, label, "reverse power is no longer above forward\n");
        }
    }
}

void BNStation::recordCycle(bool connected, const BNPollCycle& cycle) {
    if (!isRecording()) return;
    // Apart from the watts, the row takes the station's state as it is now, which is why the
    // callers update peaks and alarm first. Reversed is false without a connection, whatever the
    // alarm last held.
    const BNCsvRecorder::Row row{.time = std::chrono::system_clock::now(),
                                 .forwardWatts = cycle.forwardWatts,
                                 .reverseWatts = cycle.reverseWatts,
                                 // as the JSON line has it
                                 .swr = connected ? BNSwrValue(cycle.forwardWatts, cycle.reverseWatts) : std::nanf(""),
                                 .peakForwardWatts = forwardPeak_.peak(),
                                 .rangeWatts = model_->forwardMaxValue(),
                                 .alarm = alarm_.isOn(),
                                 .connected = connected,
                                 .reversed = connected && alarm_.isReversed(),
                                 .frequencyHertz = frequency(),
                                 .band = band(),
                                 .transmitting = transmitting()};
    recorder_->record(row);
}

// The recorder says itself what happened; the station keeps why it stopped
// and tells the views.
void BNStation::recordingChanged() {
    willChangeValueForKey(kBNPropertyRecording);
    // The error is copied while the recorder still exists, because stopRecording destroys it and
    // the text must remain for the views.
    if (!recorder_->isRecording()) recordingError_ = recorder_->error();
    // Also counts a problem during a recording that goes on. The count moves even when the text is
    // the same as before, so a repeated error can be noticed.
    if (!recorder_->isRecording() || !recorder_->problem().empty()) ++recordingErrorCount_;
    didChangeValueForKey(kBNPropertyRecording);
}

bool BNStation::startRecording(const std::string& path) {
    willChangeValueForKey(kBNPropertyRecording);
    // The new recorder is opened before the assignment destroys the old one. A failed open puts
    // null here, so a recording under way ends as well, and the reason is in recordingError_.
    recorder_ = BNCsvRecorder::open(path, runLoop_, recordingError_);
    if (recorder_) {
        recordingError_.clear();
        recorder_->setChangeHandler([this] { recordingChanged(); });
    }
    if (!recorder_) ++recordingErrorCount_;
    didChangeValueForKey(kBNPropertyRecording);
    if (!recorder_) {
        BNLog(0, "-[BNStation startRecording:]", "%@\n", recordingError_);
    }
    return recorder_ != nullptr;
}

// Destroying the recorder ends the recording. recordingError_ is left alone, so an earlier reason
// can still be read.
void BNStation::stopRecording() {
    willChangeValueForKey(kBNPropertyRecording);
    recorder_.reset();
    didChangeValueForKey(kBNPropertyRecording);
}

// isRecording is asked first because there may be no recorder at all, as after stopRecording.
std::optional<std::string> BNStation::recordingPath() const {
    return isRecording() ? std::optional<std::string>(recorder_->path()) : std::nullopt;
}

std::string BNStation::recordingProblem() const { return isRecording() ? recorder_->problem() : std::string(); }
