// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNQsoLog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/Utf8.h"
#include "rig/BNBandPlan.h"
#include "station/BNStation.h"

namespace {

// Joins each QSO that WSJT-X reports with the meter readings taken during it. readingAdded()
// collects readings as the station's history grows, while logged() takes the messages and holds a
// QSO Logged for a short time, so that a Logged ADIF from the same instance can supply the record.
// Both paths end in finish(), which measures, adds the power fields, appends to the file, notifies
// observers and forwards. Readings carry run loop seconds and QSOs wall clock times, so
// steadySecondsOf() converts before measure() compares them.
constexpr const char* kLabel = "-[BNQsoLog logged]";
using Time = std::chrono::system_clock::time_point;

// std::to_chars ignores the locale, so the decimal separator is a dot everywhere: 14.074 with 6
// decimals gives "14.074000".
std::string fixed(double value, int decimals) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::string utcText(Time time, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

// ADIF's date (YYYYMMDD) and time (HHMM or HHMMSS), in UTC.
std::optional<Time> adifTime(const std::optional<std::string>& date, const std::optional<std::string>& time) {
    if (!date || !time || date->size() != 8 || (time->size() != 4 && time->size() != 6)) return std::nullopt;
    // A time without seconds gets "00", so "1405" becomes "140500" and the string has 14 digits in
    // both cases, as the fixed offsets below need.
    const std::string digits = *date + *time + (time->size() == 4 ? "00" : "");
    // With digits alone, the std::stoi calls below cannot throw.
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    std::tm utc{};
    utc.tm_year = std::stoi(digits.substr(0, 4)) - 1900;
    utc.tm_mon = std::stoi(digits.substr(4, 2)) - 1;
    utc.tm_mday = std::stoi(digits.substr(6, 2));
    utc.tm_hour = std::stoi(digits.substr(8, 2));
    utc.tm_min = std::stoi(digits.substr(10, 2));
    utc.tm_sec = std::stoi(digits.substr(12, 2));
    // timegm reads the fields as UTC; mktime would apply the computer's time zone.
    return std::chrono::system_clock::from_time_t(::timegm(&utc));
}

// ADIF 3.1 names the newer digital modes as submodes of MFSK.
void setMode(BNAdifRecord& record, const std::string& mode) {
    for (const char* submode : {"FT4", "FST4", "FST4W", "Q65", "JS8"}) {
        if (mode == submode) {
            record.set("MODE", "MFSK");
            record.set("SUBMODE", mode);
            return;
        }
    }
    record.set("MODE", mode);
}

// The record WSJT-X would write from a QSO Logged.
BNAdifRecord recordOf(const BNWsjtxQso& qso) {
    BNAdifRecord record;
    record.set("CALL", qso.dxCall);
    record.set("GRIDSQUARE", qso.dxGrid);
    setMode(record, qso.mode);
    record.set("RST_SENT", qso.reportSent);
    record.set("RST_RCVD", qso.reportReceived);
    if (qso.timeOn) {
        record.set("QSO_DATE", utcText(*qso.timeOn, "%Y%m%d"));
        record.set("TIME_ON", utcText(*qso.timeOn, "%H%M%S"));
    }
    if (qso.timeOff) {
        record.set("QSO_DATE_OFF", utcText(*qso.timeOff, "%Y%m%d"));
        record.set("TIME_OFF", utcText(*qso.timeOff, "%H%M%S"));
    }
    // A frequency of 0 gives neither BAND nor FREQ, and one outside the band plan gives FREQ
    // alone. Hertz become ADIF's megahertz: 14074000 is written "14.074000".
    if (qso.txFrequency > 0) {
        const std::string band = BNBandPlan::bandOf(static_cast<std::int64_t>(qso.txFrequency), BNBandPlan::kDefaultRegion);
        if (band != BNBandPlan::kOutOfBand) record.set("BAND", band);
        record.set("FREQ", fixed(static_cast<double>(qso.txFrequency) / 1e6, 6));
    }
    record.set("STATION_CALLSIGN", qso.myCall);
    record.set("MY_GRIDSQUARE", qso.myGrid);
    record.set("TX_PWR", qso.txPower);
    record.set("COMMENT", qso.comments);
    record.set("NAME", qso.name);
    record.set("OPERATOR", qso.operatorCall);
    record.set("STX_STRING", qso.exchangeSent);
    record.set("SRX_STRING", qso.exchangeReceived);
    record.set("PROP_MODE", qso.propagationMode);
    return record;
}

// A header must not begin with '<', or a reader takes it for a record.
std::string adifFile(const BNAdifRecord& record) {
    // The number in each tag is the length of its value, such as 5 for "3.1.0", and must change
    // with the text.
    return "Forwarded by Brintle Control\n<ADIF_VER:5>3.1.0 <PROGRAMID:15>Brintle Control <EOH>\n" + record.text();
}

}  // namespace

BNQsoLog::BNQsoLog(std::shared_ptr<BNStation> station, platform::RunLoop& runLoop, std::unique_ptr<BNAdifWriter> writer,
                   WallClock wallClock)
    : station_(std::move(station)), runLoop_(runLoop), writer_(std::move(writer)), wallClock_(std::move(wallClock)) {
    station_->addDidChangeObserver(this, kBNPropertyHistory, [this] { readingAdded(); });
}

BNQsoLog::~BNQsoLog() {
    station_->removeObserver(this);
    // A QSO still waiting for its ADIF is recorded now instead of being lost with the object.
    if (pending_) finishPending(std::nullopt);
}

// Only readings while the radio transmits are kept, for as long as a QSO may last.
void BNQsoLog::readingAdded() {
    const BNHistory& history = station_->history();
    if (history.size() == 0) return;
    const BNHistory::Sample& sample = history.at(history.size() - 1);
    // Pruning comes before the test for a connection, so old readings leave even while the meter
    // is away.
    while (!transmitting_.empty() && transmitting_.front().seconds < sample.seconds - kLongestQsoSeconds - kFutureSeconds) {
        transmitting_.pop_front();
    }
    if (!sample.connected) return;
    // Used only when the station does not know whether it transmits. The test against 0 keeps idle
    // readings out even if the alarm's minimum is 0.
    const bool powered = sample.forwardWatts > 0.0f && sample.forwardWatts >= station_->alarmMinimumWatts();
    if (!station_->transmitting().value_or(powered)) return;
    transmitting_.push_back({sample.seconds, sample.forwardWatts, sample.swr, station_->band()});
}

void BNQsoLog::logged(const BNWsjtxMessage& message) {
    if (message.type == BNWsjtxMessage::qsoLogged && message.qso) qsoLogged(message.id, *message.qso);
    if (message.type == BNWsjtxMessage::loggedAdif) adifLogged(message.id, message.adif);
}

// WSJT-X sends a QSO Logged and a Logged ADIF for each QSO: one counts.
bool BNQsoLog::takeInFlood() {
    // takenSeconds_ holds the times of the QSOs taken in the last 60 s, oldest first. Refused ones
    // are not entered, so a lasting flood still gets a QSO through whenever an old entry expires.
    const double now = platform::nanosecondsToSeconds(runLoop_.now());
    while (!takenSeconds_.empty() && takenSeconds_.front() <= now - 60.0) takenSeconds_.pop_front();
    if (takenSeconds_.size() < kMostQsosPerMinute) {
        takenSeconds_.push_back(now);
        floodSaid_ = false;
        return true;
    }
    ++dropped_;
    // Said once per flood: the next QSO taken sets the flag back, while dropped_ counts each
    // refusal.
    if (!floodSaid_) {
        BNLog(1, kLabel, "more than %d QSOs logged in a minute: the rest are not recorded until it calms down\n",
              static_cast<int>(kMostQsosPerMinute));
        floodSaid_ = true;
    }
    return false;
}

void BNQsoLog::qsoLogged(const std::string& id, const BNWsjtxQso& qso) {
    // Only one QSO can wait, so the earlier one is finished before its place is taken. It passed
    // the flood check on arrival and is not counted again.
    if (pending_) finishPending(std::nullopt);
    if (!takeInFlood()) return;
    pending_ = Pending{id, qso};
    adifWait_ = runLoop_.performAfterDelay(kAdifWaitSeconds, [this] { finishPending(std::nullopt); });
}

void BNQsoLog::adifLogged(const std::string& id, const std::string& adif) {
    std::string why;
    auto records = BNAdifRecord::parse(adif, why);
    // An empty result is refused like a failed parse, and needs a reason of its own for the log
    // line.
    if (records && records->empty()) why = "no record in it";
    if (!records || records->empty()) {
        BNLog(1, kLabel, "WSJT-X %@ logged ADIF that is not ADIF (%@): %@\n", platform::quotedForLine(id), why,
              platform::quotedForLine(adif));
        return;
    }
    // The same instance id makes this the second message of the waiting QSO, which is already
    // counted, so takeInFlood() is not asked again.
    if (pending_ && pending_->id == id) {
        finishPending(std::move(records->front()));
        return;
    }
    if (pending_) finishPending(std::nullopt);
    if (!takeInFlood()) return;
    BNQso qso;
    // With no QSO Logged to go with it, the times too must come from the record, and only the
    // first record is used.
    qso.record = std::move(records->front());
    qso.timeOn = adifTime(qso.record.value("QSO_DATE"), qso.record.value("TIME_ON"));
    qso.timeOff = adifTime(qso.record.value("QSO_DATE_OFF").has_value() ? qso.record.value("QSO_DATE_OFF")
                                                                         : qso.record.value("QSO_DATE"),
                           qso.record.value("TIME_OFF"));
    finish(id, std::move(qso));
}

// With WSJT-X's own ADIF record when it came, else one made from the QSO Logged.
void BNQsoLog::finishPending(std::optional<BNAdifRecord> fromAdif) {
    // Without this the timer could fire after the QSO was finished and read an empty pending_.
    adifWait_.cancel();
    Pending pending = std::move(*pending_);
    // Emptied before finish() runs, so that an observer or handler called from there finds no QSO
    // waiting.
    pending_.reset();
    BNQso qso;
    // The times come from the QSO Logged even when the record itself is WSJT-X's ADIF.
    qso.timeOn = pending.qso.timeOn;
    qso.timeOff = pending.qso.timeOff;
    qso.record = fromAdif ? std::move(*fromAdif) : recordOf(pending.qso);
    finish(std::move(pending.id), std::move(qso));
}

void BNQsoLog::finish(std::string id, BNQso qso) {
    qso.source = std::move(id);
    qso.call = qso.record.value("CALL").value_or("");
    // SUBMODE goes first because setMode() files FT4 as MODE MFSK with SUBMODE FT4, and the mode
    // to show is FT4.
    qso.mode = qso.record.value("SUBMODE").value_or(qso.record.value("MODE").value_or(""));
    qso.typedPower = qso.record.value("TX_PWR").value_or("");
    std::optional<std::string> band;
    // This must come before measure(), which reads both times without testing that they are there.
    if (const auto bad = badTimes(qso)) {
        BNLog(1, kLabel, "the QSO with %@ is recorded with no power measured: %@\n", platform::quotedForLine(qso.call), *bad);
    } else {
        qso.measured = measure(qso, band);
        if (!qso.measured) {
            BNLog(2, kLabel, "no transmission was seen during the QSO with %@: it is recorded with no power measured\n",
                  platform::quotedForLine(qso.call));
        }
    }
    // The band the station was on during the QSO wins over the record's; the record's own BAND
    // field is left as it is.
    qso.band = band ? band : qso.record.value("BAND");
    // The typed power gets its own field because the measured average replaces TX_PWR below.
    qso.record.set("APP_BRINTLE_TYPED_PWR", qso.typedPower);
    if (qso.measured) {
        qso.record.set("TX_PWR", fixed(qso.measured->averageWatts, 1));
        qso.record.set("APP_BRINTLE_PEAK_PWR", fixed(qso.measured->peakWatts, 1));
        if (qso.measured->swrMax) qso.record.set("APP_BRINTLE_SWR_MAX", fixed(*qso.measured->swrMax, 2));
    }
    if (writer_) {
        std::string error;
        // A failed write is logged and nothing more: the QSO still reaches the recent list and is
        // forwarded.
        if (!writer_->append(qso.record.text(), error)) BNLog(0, kLabel, "%@\n", error);
    }
    willChangeValueForKey(kBNPropertyQso);
    // The QSO is moved away here, so the forwarding below reads it back from the list.
    recent_.push_back(std::move(qso));
    if (recent_.size() > kRecentQsos) recent_.pop_front();
    didChangeValueForKey(kBNPropertyQso);
    if (forward_) forward_(recent_.back().source, adifFile(recent_.back().record));
}

std::optional<std::string> BNQsoLog::badTimes(const BNQso& qso) const {
    if (!qso.timeOn || !qso.timeOff) return std::string("its time on or off is not known");
    using std::chrono::duration;
    const double length = duration<double>(*qso.timeOff - *qso.timeOn).count();
    if (length < 0.0) return std::string("its time off is before its time on");
    // A time off slightly ahead of this computer's clock is accepted, up to kFutureSeconds.
    if (duration<double>(*qso.timeOff - wallClock_()).count() > kFutureSeconds) return std::string("its time off is in the future");
    // The length is told in hours with one decimal: 90000 s reads "25.0 hours".
    if (length > kLongestQsoSeconds) return "it lasted " + fixed(length / 3600.0, 1) + " hours";
    return std::nullopt;
}

double BNQsoLog::steadySecondsOf(Time time) const {
    // The time's age on the wall clock is taken off the run loop's present seconds: at 1000 s, a
    // time 90 s ago becomes 910 s.
    return platform::nanosecondsToSeconds(runLoop_.now()) - std::chrono::duration<double>(wallClock_() - time).count();
}

std::optional<BNQso::Measured> BNQsoLog::measure(const BNQso& qso, std::optional<std::string>& band) const {
    // The window is widened at both ends, so that a reading polled just outside the logged times
    // still counts.
    const double from = steadySecondsOf(*qso.timeOn) - kMarginSeconds;
    const double to = steadySecondsOf(*qso.timeOff) + kMarginSeconds;
    BNQso::Measured measured;
    double sum = 0.0;
    for (const Reading& reading : transmitting_) {
        if (reading.seconds < from || reading.seconds > to) continue;
        ++measured.readings;
        sum += reading.forwardWatts;
        measured.peakWatts = std::max(measured.peakWatts, reading.forwardWatts);
        // NaN and infinity are left out, so swrMax stays none when no reading had a finite SWR;
        // the first finite one starts the maximum.
        if (std::isfinite(reading.swr)) measured.swrMax = std::max(measured.swrMax.value_or(reading.swr), reading.swr);
        // The last band known within the window stands; readings without one do not erase it.
        if (reading.band) band = reading.band;
    }
    if (measured.readings == 0) return std::nullopt;
    // Pauses do not lower the average, since only readings taken while transmitting are in the
    // list: 50, 100 and 90 W give 80 W, with a peak of 100 W.
    measured.averageWatts = static_cast<float>(sum / static_cast<double>(measured.readings));
    return measured;
}
